// An office policy: local names and the intranet go direct, video goes through its own
// proxy in working hours, everything else through the main proxy with a fallback.
function FindProxyForURL(url, host) {
  if (isPlainHostName(host) || dnsDomainIs(host, ".intranet.example"))
    return "DIRECT";
  // Address literals only: names are never looked up here.
  if (/^[0-9.]+$/.test(host) && isInNet(host, "10.0.0.0", "255.0.0.0"))
    return "DIRECT";
  if (shExpMatch(host, "*.video.example") && weekdayRange("MON", "FRI") && timeRange(8, 18))
    return "PROXY video-proxy.example:3128";
  if (shExpMatch(url, "https://*.bank.example/*"))
    return "DIRECT";
  return "PROXY proxy.example:8080; PROXY backup.example:8080; DIRECT";
}
