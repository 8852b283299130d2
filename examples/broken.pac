// A script with a mistake, to show how signpost reports one: line 7 calls a function
// that was renamed.
function proxyForHost(host) {
  return "PROXY proxy.example:8080; DIRECT";
}
function FindProxyForURL(url, host) {
  if (!isPlainHostName(host)) return proxyFor(host);
  return "DIRECT";
}
