// A dual-stack office. Clients that know the IPv6-aware PAC functions call
// FindProxyForURLEx; FindProxyForURL below answers the same for those that do not, with the
// IPv4 functions alone. The alert lines show with `signpost -v`.
//
// Local names and the office networks go direct, the rest of the company's IPv6 space goes
// through the IPv6 proxy, everything else through the main proxy with a fallback.

var OFFICE_NETWORKS = ["10.0.0.0/8", "192.168.0.0/16", "2001:db8:100::/48"];
var COMPANY_IPV6 = "2001:db8::/32";
var MAIN_PROXY = "PROXY proxy.example:8080; PROXY backup.example:8080; DIRECT";

function isLocal(host) {
  return isPlainHostName(host) || dnsDomainIs(host, ".intranet.example");
}

// Address literals only: names are never looked up by this script.
function isAddressLiteral(host) {
  return /^[0-9.]+$/.test(host) || host.indexOf(":") >= 0;
}

function inOffice(address) {
  for (var i = 0; i < OFFICE_NETWORKS.length; i++) {
    if (isInNetEx(address, OFFICE_NETWORKS[i])) return true;
  }
  return false;
}

// Literals first: an IPv6 literal has no '.', so isPlainHostName holds for it.
function FindProxyForURLEx(url, host) {
  if (isAddressLiteral(host)) {
    if (inOffice(host)) return "DIRECT";
    if (isInNetEx(host, COMPANY_IPV6)) {
      alert("company IPv6 outside the office: " + host);
      return "PROXY proxy6.example:8080; DIRECT";
    }
    return MAIN_PROXY;
  }
  return isLocal(host) ? "DIRECT" : MAIN_PROXY;
}

function FindProxyForURL(url, host) {
  if (/^[0-9.]+$/.test(host))
    return isInNet(host, "10.0.0.0", "255.0.0.0") || isInNet(host, "192.168.0.0", "255.255.0.0")
        ? "DIRECT" : MAIN_PROXY;
  if (host.indexOf(":") >= 0) return MAIN_PROXY;
  return isLocal(host) ? "DIRECT" : MAIN_PROXY;
}
