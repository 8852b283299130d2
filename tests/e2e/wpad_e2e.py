#!/usr/bin/env python3
"""Web Proxy Auto-Discovery end to end.

    wpad_e2e.py --tool build/bin/signpost --module-dir build/module [-k PATTERN] [--keep]

Runs `signpost --discovery wpad -v` in a client network namespace against real servers in
a server namespace: dnsmasq (DHCP answering DHCPINFORM, DNS for corp.test) and a small HTTP
server of PAC files. Each scenario builds its own network and state folder, checks the
answer for known URLs, and checks the path that discovery took through the servers' logs,
a packet counter on the link and the tool's -v log.

Needs root, `ip netns`, veth, `unshare` and dnsmasq; without them it exits 77 (skipped)
with the reason. Every process, namespace and /etc/netns folder it makes is removed on
success, failure, SIGINT/SIGTERM/SIGHUP and its own time limit, and leftovers of an earlier
run that was killed are removed at start.
"""

import argparse
import itertools
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import netlab  # noqa: E402

SKIPPED = 77
SUITE_TIME_LIMIT = 280  # below the CTest timeout, so the suite cleans up after itself
TOOL_TIMEOUT = 45  # one signpost run; discovery with nothing answering takes about 8 s

SERVER = "10.77.0.1"
SERVER_SECOND = "10.77.0.3"  # a second address of the server, for a second script
CLIENT = "10.77.0.2"
DHCP_RANGE = "--dhcp-range=10.77.0.0,static,255.255.255.0"
EXTERNAL_URL = "http://www.example.com/index.html"
INTERNAL_URL = "http://intranet.corp.test/"


def pac(tag):
    """A script whose answer names where it came from."""
    return ("function FindProxyForURL(url, host) {\n"
            "  if (dnsDomainIs(host, '.corp.test')) return 'DIRECT';\n"
            f"  return 'PROXY {tag}.corp.test:3128; DIRECT';\n"
            "}\n")


def proxy_of(tag):
    return f"PROXY {tag}.corp.test:3128; DIRECT"


def resolv_conf(search):
    return f"nameserver {SERVER}\nsearch {search}\noptions timeout:1 attempts:1\n"


def hosts_for(hostname):
    short = hostname.split(".")[0]
    names = hostname if short == hostname else f"{hostname} {short}"
    return f"127.0.0.1 localhost\n127.0.1.1 {names}\n"


class Interrupted(KeyboardInterrupt):
    """A signal or the suite's time limit: unittest lets it through, so cleanup runs."""


class ToolRun:
    def __init__(self, returncode, stdout, log):
        self.returncode = returncode
        self.stdout = stdout
        self.log = log
        self.answers = {}
        for line in stdout.splitlines():
            try:
                answer = json.loads(line)
            except ValueError:
                continue
            self.answers[answer.get("url")] = answer.get("result", answer.get("status"))

    def locations(self):
        return re.findall(r"PAC script location: (\S+)", self.log)

    def discovery_lines(self):
        return [line for line in self.log.splitlines() if "discovery:" in line]

    def steps(self):
        """The agent's log lines without time, level and the "discovery: " word."""
        return [line.split("discovery: ", 1)[1] for line in self.discovery_lines()]

    def tried(self):
        return [step[len("trying "):] for step in self.steps() if step.startswith("trying ")]

    def has_step(self, prefix):
        return any(step.startswith(prefix) for step in self.steps())


class WpadCase(unittest.TestCase):
    tool = None
    module = None
    root = None
    _seq = itertools.count()

    def setUp(self):
        seq = next(self._seq)
        self.workdir = os.path.join(self.root, f"{seq:02d}-{self._testMethodName}")
        os.makedirs(self.workdir)
        self.state_dir = os.path.join(self.workdir, "state")
        self.net = netlab.Network(self.workdir, seq)
        self.addCleanup(self.net.teardown)
        self.dnsmasq = None
        self.http = None
        self.counter = None
        self.runs = []

    # The network.

    def build(self, hostname, search, dnsmasq_options, routes=None, server_addresses=None,
              count_packets=False):
        self.hostname = hostname
        addresses = server_addresses or [f"{SERVER}/24", f"{SERVER_SECOND}/24"]
        self.net.build(addresses, f"{CLIENT}/24", SERVER, resolv_conf(search), hosts_for(hostname))
        if count_packets:
            self.counter = netlab.PacketCounter(self.net)
            self.addCleanup(self.counter.stop)
        self.dnsmasq = netlab.Dnsmasq(self.net, dnsmasq_options)
        self.addCleanup(self.dnsmasq.stop)
        if routes is not None:
            self.http = netlab.PacServer(self.net, routes)
            self.addCleanup(self.http.stop)

    def signpost_argv(self, args):
        return [self.tool, "--module", self.module, "--discovery", "wpad", "-v", "--json",
                "--state-dir", self.state_dir] + args

    def run_tool(self, *urls, user=None):
        label = f"run{len(self.runs) + 1}"
        log_path = os.path.join(self.workdir, f"{label}.log")
        with open(log_path, "w", encoding="utf-8") as log:
            try:
                done = subprocess.run(
                    self.net.client_argv(self.hostname, self.signpost_argv(list(urls)), user),
                    stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=log, text=True,
                    env=self.net.client_env(), timeout=TOOL_TIMEOUT,
                    preexec_fn=netlab._die_with_suite)
            except subprocess.TimeoutExpired as e:
                self.fail(f"signpost did not finish within {TOOL_TIMEOUT}s\n"
                          f"{netlab.read_text(log_path)}\n{e.stdout or ''}")
        run = ToolRun(done.returncode, done.stdout, netlab.read_text(log_path))
        self.runs.append((label, run))
        return run

    # Evidence for a failure report.

    def describe(self):
        parts = []
        for label, run in self.runs:
            parts.append(f"--- signpost {label}: exit {run.returncode}\n{run.stdout}{run.log}")
        for name in ("dnsmasq.log", "dnsmasq.out", "http-requests.jsonl", "packets.jsonl"):
            text = netlab.read_text(os.path.join(self.workdir, name))
            if text:
                parts.append(f"--- {name}\n{text}")
        settings = netlab.read_text(os.path.join(self.state_dir, "settings.json"))
        if settings:
            parts.append(f"--- settings.json\n{settings}")
        return "\n".join(parts)

    # Shared checks.

    def assertAnswers(self, run, expected, returncode=0):
        self.assertEqual(run.returncode, returncode, "signpost's exit status")
        self.assertEqual(run.answers, expected)

    def settings(self):
        with open(os.path.join(self.state_dir, "settings.json"), encoding="utf-8") as f:
            return json.load(f)

    def cache_files(self):
        folder = os.path.join(self.state_dir, "cache")
        return sorted(os.listdir(folder)) if os.path.isdir(folder) else []

    def wpad_queries(self):
        return [name for name in self.dnsmasq.queries() if name.split(".")[0] == "wpad"]

    def dhcp_exchanges(self):
        """(INFORM seen, ACK sent, option 252 sent) from dnsmasq's DHCP log."""
        inform = f"DHCPINFORM({self.net.server_if}) {CLIENT} {netlab.CLIENT_MAC}"
        return (bool(self.dnsmasq.lines(inform)),
                bool(self.dnsmasq.lines(f"DHCPACK({self.net.server_if}) {CLIENT}")),
                bool(self.dnsmasq.lines("option:252")))


class TestNetworkItself(WpadCase):
    """The servers answer as the scenarios need, checked without signpost: when this fails,
    the fault is the harness's or the machine's, not the module's."""

    def test_dnsmasq_answers_inform_and_dns(self):
        self.build("pc1.corp.test", "corp.test",
                   [DHCP_RANGE, f"--dhcp-option=252,http://{SERVER}/wpad.dat",
                    f"--host-record=wpad.corp.test,{SERVER}"],
                   routes={"/wpad.dat": {"body": pac("probe")}})
        answer = self.net.probe_dhcp(CLIENT)
        self.assertEqual(answer, {"answered": True, "message_type": 5,
                                  "wpad": f"http://{SERVER}/wpad.dat"}, self.dnsmasq.log())
        self.assertEqual(self.dhcp_exchanges(), (True, True, True))
        found = self.net.client(["getent", "ahostsv4", "wpad"]).stdout
        self.assertIn(SERVER, found)
        fetch = ("import urllib.request as u;"
                 "print(u.urlopen('http://wpad/wpad.dat').read().decode())")
        page = self.net.client([sys.executable, "-c", fetch])
        self.assertIn("PROXY probe.corp.test", page.stdout)


class DhcpOption252(WpadCase):
    def test_inform_reply_names_the_script(self):
        # wpad.corp.test names another script: only the DHCP path gives this answer.
        self.build("pc1.corp.test", "corp.test",
                   [DHCP_RANGE, f"--dhcp-option=252,http://{SERVER}/wpad.dat",
                    f"--host-record=wpad.corp.test,{SERVER_SECOND}"],
                   routes={"/wpad.dat": {"body": pac("dhcp")},
                           f"{SERVER_SECOND} /wpad.dat": {"body": pac("dns")}})
        run = self.run_tool(EXTERNAL_URL, INTERNAL_URL)
        self.assertAnswers(run, {EXTERNAL_URL: proxy_of("dhcp"), INTERNAL_URL: "DIRECT"})
        self.assertEqual(self.dhcp_exchanges(), (True, True, True))
        self.assertTrue(self.dnsmasq.lines("requested options: 252"),
                        "the INFORM asks for option 252 first in its parameter list")
        self.assertEqual(self.wpad_queries(), [], "no DNS candidate once DHCP gave the URL")
        self.assertEqual(run.locations(), [f"http://{SERVER}/wpad.dat"])
        self.assertIn("PAC script received", run.log)
        self.assertIn('machine name "pc1.corp.test"', run.steps())
        self.assertTrue(run.has_step(f"DHCPINFORM sent on {self.net.client_if} to 255.255.255.255"))
        self.assertIn(f"DHCP reply from {SERVER} names a URL", run.steps())
        self.assertIn(f"found URL http://{SERVER}/wpad.dat", run.steps())
        self.assertEqual(run.tried(), [])
        self.assertEqual([(r["local"], r["path"]) for r in self.http.requests()],
                         [(SERVER, "/wpad.dat")])

    def test_an_empty_configured_url_is_none(self):
        # A settings file with the key left empty: discovery runs as without it.
        self.build("pc1.corp.test", "corp.test",
                   [DHCP_RANGE, f"--dhcp-option=252,http://{SERVER}/wpad.dat"],
                   routes={"/wpad.dat": {"body": pac("dhcp")}})
        os.makedirs(self.state_dir, mode=0o700)
        with open(os.path.join(self.state_dir, "settings.json"), "w", encoding="utf-8") as f:
            json.dump({"ConfiguredScriptUrl": ""}, f)
        run = self.run_tool(EXTERNAL_URL)
        self.assertAnswers(run, {EXTERNAL_URL: proxy_of("dhcp")})
        self.assertEqual(run.locations(), [f"http://{SERVER}/wpad.dat"])
        self.assertNotIn("PAC script location: \n", run.log)

    def test_url_with_a_terminating_zero_byte(self):
        # Some DHCP servers send option 252 with a C string's zero byte at its end.
        url = f"http://{SERVER}/wpad.dat"
        raw = ":".join(f"{b:02x}" for b in url.encode() + b"\0")
        self.build("pc1.corp.test", "corp.test", [DHCP_RANGE, f"--dhcp-option=252,{raw}"],
                   routes={"/wpad.dat": {"body": pac("dhcp")}})
        run = self.run_tool(EXTERNAL_URL)
        self.assertTrue(self.dnsmasq.lines(f"sent size: {len(url) + 1} option:252"),
                        "dnsmasq sent the zero byte")
        self.assertAnswers(run, {EXTERNAL_URL: proxy_of("dhcp")})
        self.assertEqual(run.locations(), [url])


class DnsCandidates(WpadCase):
    ROUTES = {"/wpad.dat": {"body": pac("corp")},
              f"{SERVER_SECOND} /wpad.dat": {"body": pac("second")}}

    def check_dhcp_gave_no_url(self, run):
        self.assertEqual(self.dhcp_exchanges(), (True, True, False),
                         "dnsmasq answered the INFORM without option 252")
        self.assertIn(f"DHCP reply from {SERVER} has no option 252", run.steps())

    def test_short_host_name_takes_the_first_search_domain(self):
        # The machine's DNS name is pc1.corp.test: wpad.other.test must not be asked.
        self.build("pc1", "corp.test other.test",
                   [DHCP_RANGE, f"--host-record=wpad.corp.test,{SERVER}",
                    f"--host-record=wpad.other.test,{SERVER_SECOND}"], routes=self.ROUTES)
        run = self.run_tool(EXTERNAL_URL, INTERNAL_URL)
        self.assertAnswers(run, {EXTERNAL_URL: proxy_of("corp"), INTERNAL_URL: "DIRECT"})
        self.check_dhcp_gave_no_url(run)
        self.assertEqual(self.wpad_queries()[:1], ["wpad.corp.test"])
        self.assertNotIn("wpad.other.test", self.wpad_queries())
        self.assertIn('machine name "pc1.corp.test"', run.steps())
        self.assertEqual(run.tried(), ["wpad.corp.test"])
        self.assertIn(f"wpad.corp.test resolved to {SERVER}", run.steps())
        self.assertEqual(run.locations(), [f"http://{SERVER}:80/wpad.dat"])
        self.assertEqual([r["path"] for r in self.http.requests()], ["/wpad.dat"])

    def test_deeper_candidate_wins(self):
        self.build("pc1.sales.corp.test", "corp.test",
                   [DHCP_RANGE, f"--host-record=wpad.sales.corp.test,{SERVER_SECOND}",
                    f"--host-record=wpad.corp.test,{SERVER}"], routes=self.ROUTES)
        run = self.run_tool(EXTERNAL_URL)
        self.assertAnswers(run, {EXTERNAL_URL: proxy_of("second")})
        self.check_dhcp_gave_no_url(run)
        self.assertEqual(self.wpad_queries()[:1], ["wpad.sales.corp.test"])
        self.assertNotIn("wpad.corp.test", self.wpad_queries())
        self.assertEqual(run.tried(), ["wpad.sales.corp.test"])
        self.assertEqual(run.locations(), [f"http://{SERVER_SECOND}:80/wpad.dat"])

    def test_walk_drops_one_label_at_a_time(self):
        self.build("pc1.sales.corp.test", "corp.test",
                   [DHCP_RANGE, f"--host-record=wpad.corp.test,{SERVER}"], routes=self.ROUTES)
        run = self.run_tool(EXTERNAL_URL)
        self.assertAnswers(run, {EXTERNAL_URL: proxy_of("corp")})
        self.check_dhcp_gave_no_url(run)
        queries = self.wpad_queries()
        self.assertIn("wpad.sales.corp.test", queries)
        self.assertIn("wpad.corp.test", queries)
        self.assertLess(queries.index("wpad.sales.corp.test"), queries.index("wpad.corp.test"))
        self.assertEqual(run.tried(), ["wpad.sales.corp.test", "wpad.corp.test"])
        self.assertIn("wpad.sales.corp.test did not resolve", run.steps())
        self.assertEqual(run.locations(), [f"http://{SERVER}:80/wpad.dat"])


class SystemDetection(WpadCase):
    def test_short_name_wpad_through_the_search_list(self):
        # The candidates walk branch.test, where nothing answers; only the search list's
        # corp.test knows wpad.
        self.build("pc1.branch.test", "corp.test",
                   [DHCP_RANGE, f"--host-record=wpad.corp.test,{SERVER}"],
                   routes={"/wpad.dat": {"body": pac("short")}})
        run = self.run_tool(EXTERNAL_URL)
        self.assertAnswers(run, {EXTERNAL_URL: proxy_of("short")})
        self.assertEqual(self.dhcp_exchanges(), (True, True, False))
        queries = self.wpad_queries()
        self.assertEqual(queries[:1], ["wpad.branch.test"], "the DNS candidates came first")
        self.assertIn("wpad.corp.test", queries, "the short name went through the search list")
        tried = run.tried()
        self.assertEqual(tried[:1], ["wpad.branch.test"])
        self.assertNotIn("wpad.corp.test", tried, "the search list is not a candidate")
        steps = run.steps()
        self.assertIn("no more DNS names to try", steps)
        self.assertIn("found URL http://wpad/wpad.dat", steps)
        self.assertLess(steps.index("no more DNS names to try"),
                        len(steps) - 1 - steps[::-1].index("system detection"))
        self.assertEqual(run.locations(), ["http://wpad/wpad.dat"])
        self.assertEqual([(r["host"], r["path"]) for r in self.http.requests()],
                         [("wpad", "/wpad.dat")])


class UnprivilegedUser(WpadCase):
    NOBODY = 65534

    def test_without_port_68_the_dns_candidates_answer(self):
        # Option 252 is on offer, but a process that may not bind port 68 never sees it.
        if not shutil.which("setpriv"):
            self.skipTest("setpriv is not installed")
        self.build("pc1.corp.test", "corp.test",
                   [DHCP_RANGE, f"--dhcp-option=252,http://{SERVER}/wpad.dat",
                    f"--host-record=wpad.corp.test,{SERVER_SECOND}"],
                   routes={"/wpad.dat": {"body": pac("dhcp")},
                           f"{SERVER_SECOND} /wpad.dat": {"body": pac("dns")}})
        os.chmod(self.root, 0o711)
        os.chmod(self.workdir, 0o711)
        os.makedirs(self.state_dir)
        os.chown(self.state_dir, self.NOBODY, self.NOBODY)
        run = self.run_tool(EXTERNAL_URL, user=self.NOBODY)
        self.assertAnswers(run, {EXTERNAL_URL: proxy_of("dns")})
        self.assertTrue(run.has_step("DHCP socket on port 68 could not be opened"))
        self.assertEqual(self.dhcp_exchanges(), (False, False, False))
        self.assertEqual(run.tried(), ["wpad.corp.test"])
        self.assertEqual(run.locations(), [f"http://{SERVER_SECOND}:80/wpad.dat"])


class SharedPort68(WpadCase):
    def test_option_252_while_the_system_client_holds_port_68(self):
        # dhclient, NetworkManager and systemd-networkd keep port 68 open with address reuse.
        self.build("pc1.corp.test", "corp.test",
                   [DHCP_RANGE, f"--dhcp-option=252,http://{SERVER}/wpad.dat",
                    f"--host-record=wpad.corp.test,{SERVER_SECOND}"],
                   routes={"/wpad.dat": {"body": pac("dhcp")},
                           f"{SERVER_SECOND} /wpad.dat": {"body": pac("dns")}})
        holder = self.net.start_client_process(
            [sys.executable, os.path.join(netlab.HERE, "port_holder.py"), "--port", "68",
             "--log", os.path.join(self.workdir, "held.jsonl")], "the port 68 holder")
        self.addCleanup(netlab.PROCESSES.stop, holder)
        run = self.run_tool(EXTERNAL_URL)
        self.assertAnswers(run, {EXTERNAL_URL: proxy_of("dhcp")})
        self.assertFalse(run.has_step("DHCP socket on port 68 could not be opened"))
        self.assertEqual(self.dhcp_exchanges(), (True, True, True))
        self.assertIn(f"DHCP reply from {SERVER} names a URL", run.steps())
        self.assertEqual(self.wpad_queries(), [])
        self.assertIsNone(holder.poll(), "the other holder of the port keeps it")


class RoutedAdapterBesideABridge(WpadCase):
    def test_identity_and_inform_follow_the_default_route(self):
        # A bridge with an address and a member, listed after the client's end of the link
        # and reported as Ethernet by the kernel, as docker0 or virbr0 are.
        self.build("pc1.corp.test", "corp.test",
                   [DHCP_RANGE, f"--dhcp-option=252,http://{SERVER}/wpad.dat"],
                   routes={"/wpad.dat": {"body": pac("dhcp")}}, count_packets=True)
        self.net.add_bridge("br0", "172.31.0.1/24")
        run = self.run_tool(EXTERNAL_URL)
        self.assertAnswers(run, {EXTERNAL_URL: proxy_of("dhcp")})
        self.assertTrue(run.has_step(f"DHCPINFORM sent on {self.net.client_if} "))
        informs = self.dnsmasq.lines("DHCPINFORM(")
        self.assertTrue(informs, "the INFORM reached the server")
        self.assertTrue(all(f") {CLIENT} {netlab.CLIENT_MAC}" in line for line in informs),
                        "ciaddr and chaddr are the routed adapter's")
        sources = {p["source"] for p in self.counter.packets("dhcp")}
        self.assertEqual(sources, {CLIENT}, "the INFORM left on the routed adapter")
        files = self.cache_files()
        self.assertEqual(len(files), 1)
        self.assertTrue(files[0].startswith("a4d0000"), "named after 10.77.0.0, not 172.31.0.0")


class RegistryDomains(WpadCase):
    ROUTES = {"/wpad.dat": {"body": pac("corp")}}

    def test_company_under_brand_top_level_domains(self):
        # office, ibm and com are each a top-level domain: only the whole suffix tells.
        self.build("pc.office.ibm.com", "office.ibm.com",
                   [DHCP_RANGE, "--local=/ibm.com/", f"--host-record=wpad.office.ibm.com,{SERVER}"],
                   routes=self.ROUTES)
        run = self.run_tool(EXTERNAL_URL)
        self.assertAnswers(run, {EXTERNAL_URL: proxy_of("corp")})
        self.assertIn('machine name "pc.office.ibm.com"', run.steps())
        self.assertEqual(run.tried(), ["wpad.office.ibm.com"])
        self.assertEqual(self.wpad_queries()[:1], ["wpad.office.ibm.com"])
        self.assertEqual(run.locations(), [f"http://{SERVER}:80/wpad.dat"])

    def test_never_asks_a_registry_domain(self):
        self.build("pc.example.co.uk", "example.co.uk", [DHCP_RANGE, "--local=/uk/"],
                   routes=self.ROUTES)
        run = self.run_tool(EXTERNAL_URL)
        self.assertAnswers(run, {EXTERNAL_URL: "DIRECT"}, 3)  # no script found
        self.assertEqual(run.tried(), ["wpad.example.co.uk"])
        self.assertIn("no more DNS names to try", run.steps())
        queries = self.wpad_queries()
        self.assertIn("wpad.example.co.uk", queries)
        for registry in ("wpad.co.uk", "wpad.uk"):
            self.assertNotIn(registry, queries)
        self.assertEqual(self.http.requests(), [])


class NothingAnswers(WpadCase):
    def test_direct_then_no_discovery_for_twelve_hours(self):
        # dnsmasq serves DNS only: the INFORM goes unanswered, no wpad name exists.
        self.build("pc1.corp.test", "corp.test", [], routes={"/wpad.dat": {"body": pac("x")}},
                   count_packets=True)
        started = time.time()
        first = self.run_tool(EXTERNAL_URL, INTERNAL_URL)
        # No script: the system's "DIRECT", exit 3 and why.
        self.assertAnswers(first, {EXTERNAL_URL: "DIRECT", INTERNAL_URL: "DIRECT"}, 3)
        self.assertIn("signpost: no PAC script: discovery found no script URL\n", first.log)
        self.assertIn('"source":"none"', first.stdout)
        self.assertIn("No PAC script location found", first.log)
        self.assertEqual(first.locations(), [])
        dhcp = self.counter.packets("dhcp")
        self.assertEqual(len(dhcp), 3, "three INFORM transmissions, then the DNS candidates")
        self.assertGreaterEqual(dhcp[-1]["time"] - dhcp[0]["time"], 0.9,
                                "retransmissions wait a growing interval")
        sent = [step for step in first.steps() if step.startswith("DHCPINFORM sent")]
        self.assertEqual(len(sent), 3)
        self.assertIn("DHCP gave no URL (no DHCP reply)", first.steps())
        self.assertIn("nothing found", first.steps())
        self.assertIn("wpad.corp.test", self.wpad_queries())
        tick = int(self.settings().get("FailureTick", "0"))
        self.assertNotEqual(tick, 0, "the failure tick is stored")
        self.assertEqual(self.http.requests(), [])

        queries_before = len(self.dnsmasq.queries())
        second_started = time.time()
        second = self.run_tool(EXTERNAL_URL, INTERNAL_URL)
        self.assertAnswers(second, {EXTERNAL_URL: "DIRECT", INTERNAL_URL: "DIRECT"}, 3)
        self.assertIn("no PAC script: discovery found no script URL less than 12 hours ago",
                      second.log)
        time.sleep(0.3)  # let the counter write whatever the run may have sent
        self.assertEqual(self.counter.packets(since=second_started), [],
                         "no DHCP or DNS traffic within 12 hours of the failure")
        self.assertEqual(len(self.dnsmasq.queries()), queries_before)
        self.assertEqual(second.discovery_lines(), [])
        self.assertLess(second_started - started, 12 * 3600)


class ExpiryAndDiskCopy(WpadCase):
    EXPIRES_IN = 10  # less than a script's shortest lifetime, which it gets instead
    SHORTEST_LIFETIME = 60

    def expire_copies(self):
        """Dates every disk copy as expired in the index, as the clock would after its time."""
        settings = self.settings()
        entries = [entry.split(",")[0] + ",1" for entry in settings["DiskIndex"].split(";")]
        settings["DiskIndex"] = ";".join(entries)
        with open(os.path.join(self.state_dir, "settings.json"), "w", encoding="utf-8") as f:
            json.dump(settings, f)

    def test_disk_copy_before_expiry_download_after(self):
        routes = {"/wpad.dat": {"body": pac("v1"), "expires_in": self.EXPIRES_IN}}
        self.build("pc1.corp.test", "corp.test",
                   [DHCP_RANGE, f"--dhcp-option=252,http://{SERVER}/wpad.dat"], routes=routes,
                   count_packets=True)
        started = int(time.time())
        first = self.run_tool(EXTERNAL_URL)
        self.assertAnswers(first, {EXTERNAL_URL: proxy_of("v1")})
        self.assertEqual(len(self.http.requests()), 1)
        self.assertEqual(len(self.cache_files()), 1, "the disk copy is written at exit")
        expiry = int(self.settings()["DiskIndex"].split(",")[1])
        self.assertGreaterEqual(expiry, started + self.SHORTEST_LIFETIME,
                                "an Expires 10 s ahead still keeps the copy a minute")

        self.http.stop()
        second_started = time.time()
        second = self.run_tool(EXTERNAL_URL)
        self.assertAnswers(second, {EXTERNAL_URL: proxy_of("v1")})
        self.assertEqual(second.locations(), [], "answered from the disk copy")
        self.assertEqual(self.counter.packets(since=second_started), [])

        routes["/wpad.dat"]["body"] = pac("v2")
        with open(self.http.config_path, "w", encoding="utf-8") as f:
            json.dump(routes, f)
        self.http.start()
        self.expire_copies()
        third = self.run_tool(EXTERNAL_URL)
        self.assertAnswers(third, {EXTERNAL_URL: proxy_of("v2")})
        self.assertEqual(third.locations(), [f"http://{SERVER}/wpad.dat"])
        self.assertEqual(len(self.http.requests()), 2, "downloaded again after the expiry")


class NetworkChange(WpadCase):
    DEBOUNCE_S = 1.0  # HostOptions::network_change_debounce_ms by default
    NEW_CLIENT = "10.77.1.2"
    NEW_GATEWAY = "10.77.1.1"

    def start_tool(self):
        """signpost -f - in the client, kept alive by the pipe to its standard input."""
        log_path = os.path.join(self.workdir, "run1.log")
        log = open(log_path, "w", encoding="utf-8")
        self.addCleanup(log.close)
        tool = netlab.PROCESSES.start(
            self.net.client_argv(self.hostname, self.signpost_argv(["-f", "-"])),
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=log, text=True, bufsize=1,
            env=self.net.client_env())
        self.addCleanup(netlab.PROCESSES.stop, tool)
        self.runs.append(("run1", _LiveRun(tool, log_path)))
        self.answers = netlab.LineReader(tool.stdout)
        return tool

    def move_client(self):
        """The client's address moves to 10.77.1.2/24; waits for the old copy's write-back."""
        self.net.client(["ip", "addr", "del", f"{CLIENT}/24", "dev", self.net.client_if])
        self.net.client(["ip", "addr", "add", f"{self.NEW_CLIENT}/24", "dev", self.net.client_if])
        self.net.client(["ip", "route", "replace", "default", "via", self.NEW_GATEWAY])
        written = netlab.wait_for(self.cache_files, self.DEBOUNCE_S + 5)
        self.assertEqual(len(written), 1, "the old network's copy is written back on the change")

    def test_each_network_keeps_its_own_copy(self):
        # Both subnets get the same URL, so the answer does not depend on whether the new
        # network is discovered afresh or served from the last URL.
        self.build("pc1.corp.test", "corp.test",
                   [DHCP_RANGE, "--dhcp-range=10.77.1.0,static,255.255.255.0",
                    f"--dhcp-option=252,http://{SERVER}/wpad.dat"],
                   routes={"/wpad.dat": {"body": pac("net")}},
                   server_addresses=[f"{SERVER}/24", f"{self.NEW_GATEWAY}/24"])
        tool = self.start_tool()
        self.assertEqual(self.ask(tool, EXTERNAL_URL), proxy_of("net"))
        self.assertEqual(self.cache_files(), [], "nothing is written while the network stays")

        self.move_client()
        self.assertEqual(self.ask(tool, EXTERNAL_URL), proxy_of("net"))
        tool.stdin.close()
        self.assertEqual(tool.wait(TOOL_TIMEOUT), 0)
        files = self.cache_files()
        self.assertEqual(len(files), 2, "one copy per network")
        self.assertEqual({f[:7] for f in files}, {"a4d0000", "a4d0100"},
                         "named after the networks 10.77.0.0 and 10.77.1.0")
        for name in files:
            text = netlab.read_text(os.path.join(self.state_dir, "cache", name))
            source, script = text.split("\n", 1)
            self.assertEqual(source, f"// signpost copy of http://{SERVER}/wpad.dat",
                             "each copy records the URL it came from")
            self.assertEqual(script, pac("net"))
        self.assertEqual(len(self.settings()["DiskIndex"].split(";")), 2)

    def test_a_virtual_link_that_comes_changes_nothing(self):
        self.build("pc1.corp.test", "corp.test",
                   [DHCP_RANGE, f"--dhcp-option=252,http://{SERVER}/wpad.dat"],
                   routes={"/wpad.dat": {"body": pac("net")}})
        tool = self.start_tool()
        self.assertEqual(self.ask(tool, EXTERNAL_URL), proxy_of("net"))
        self.net.add_bridge("br7", "172.30.0.1/24")
        # Nothing is to happen: give a change notice time to arrive if one were sent.
        time.sleep(self.DEBOUNCE_S + 1.5)
        self.assertEqual(self.ask(tool, EXTERNAL_URL), proxy_of("net"))
        self.assertEqual(self.cache_files(), [], "no network change: nothing is written back")
        self.assertEqual(len(self.dnsmasq.lines("DHCPINFORM(")), 1, "no new discovery")
        self.assertEqual(len(self.http.requests()), 1, "no new download")
        tool.stdin.close()
        self.assertEqual(tool.wait(TOOL_TIMEOUT), 0)
        files = self.cache_files()
        self.assertEqual(len(files), 1)
        self.assertTrue(files[0].startswith("a4d0000"))

    # After the change the new network has no copy of its own: it discovers its own script
    # rather than fetching the old network's last URL.
    def test_new_network_discovers_its_own_script(self):
        self.build("pc1.corp.test", "corp.test",
                   ["--dhcp-range=set:old,10.77.0.0,static,255.255.255.0",
                    "--dhcp-range=set:new,10.77.1.0,static,255.255.255.0",
                    f"--dhcp-option=tag:old,252,http://{SERVER}/old.dat",
                    f"--dhcp-option=tag:new,252,http://{self.NEW_GATEWAY}/new.dat"],
                   routes={"/old.dat": {"body": pac("old")}, "/new.dat": {"body": pac("new")}},
                   server_addresses=[f"{SERVER}/24", f"{self.NEW_GATEWAY}/24"])
        tool = self.start_tool()
        self.assertEqual(self.ask(tool, EXTERNAL_URL), proxy_of("old"))
        self.move_client()
        # From the new network the old one is out of reach, and says so at once.
        self.net.client(["ip", "route", "add", "unreachable", "10.77.0.0/24"])
        self.assertEqual(self.ask(tool, EXTERNAL_URL), proxy_of("new"))
        self.assertEqual(self.runs[-1][1].locations()[-1], f"http://{self.NEW_GATEWAY}/new.dat")

    def ask(self, tool, url):
        tool.stdin.write(url + "\n")
        tool.stdin.flush()
        line = self.answers.readline(TOOL_TIMEOUT)
        self.assertIsNotNone(line, f"no answer for {url} within {TOOL_TIMEOUT}s")
        self.runs[-1][1].stdout += line + "\n"
        answer = json.loads(line)
        self.assertEqual(answer["url"], url)
        return answer.get("result", answer.get("status"))


class BackOffPerNetwork(WpadCase):
    """The 12-hour back-off after a discovery that found nothing holds discovery back on
    that network in that boot only, and survives change notices that leave the network as
    it was."""

    NEW_CLIENT = "10.77.1.2"
    NEW_GATEWAY = "10.77.1.1"
    SAME_NETWORK_CLIENT = "10.77.0.5"
    NOTHING_FOUND = "No PAC script location found"

    def build_silent_network(self):
        # dnsmasq serves DNS only: the INFORM goes unanswered, no wpad name exists.
        self.build("pc1.corp.test", "corp.test", [],
                   server_addresses=[f"{SERVER}/24", f"{self.NEW_GATEWAY}/24"])

    def boot_id(self):
        with open("/proc/sys/kernel/random/boot_id", encoding="utf-8") as f:
            return f.read().strip()

    def test_another_network_or_boot_discovers_again(self):
        self.build_silent_network()
        first = self.run_tool(EXTERNAL_URL)
        self.assertAnswers(first, {EXTERNAL_URL: "DIRECT"}, 3)
        self.assertIn(self.NOTHING_FOUND, first.log)
        recorded = self.settings()
        self.assertNotEqual(int(recorded.get("FailureTick", "0")), 0)
        self.assertEqual(recorded.get("FailureNetwork"), "0a4d0000", "network 10.77.0.0")
        self.assertEqual(recorded.get("FailureBootId"), self.boot_id())

        held = self.run_tool(EXTERNAL_URL)
        self.assertAnswers(held, {EXTERNAL_URL: "DIRECT"}, 3)
        self.assertEqual(held.discovery_lines(), [], "held back on the same network")
        self.assertIn("discovery held back", held.log, "and the log says why")

        # The client moves to 10.77.1.0/24: nothing is known there yet.
        self.net.client(["ip", "addr", "del", f"{CLIENT}/24", "dev", self.net.client_if])
        self.net.client(["ip", "addr", "add", f"{self.NEW_CLIENT}/24", "dev", self.net.client_if])
        self.net.client(["ip", "route", "replace", "default", "via", self.NEW_GATEWAY])
        moved = self.run_tool(EXTERNAL_URL)
        self.assertAnswers(moved, {EXTERNAL_URL: "DIRECT"}, 3)
        self.assertIn(self.NOTHING_FOUND, moved.log, "another network discovers again")
        self.assertEqual(self.settings().get("FailureNetwork"), "0a4d0100")

        # A failure recorded in another boot says nothing about this one.
        settings = self.settings()
        settings["FailureBootId"] = "00000000-0000-0000-0000-000000000000"
        with open(os.path.join(self.state_dir, "settings.json"), "w", encoding="utf-8") as f:
            json.dump(settings, f)
        rebooted = self.run_tool(EXTERNAL_URL)
        self.assertIn(self.NOTHING_FOUND, rebooted.log, "another boot discovers again")

    def test_a_new_address_in_the_same_network_keeps_the_back_off(self):
        self.build_silent_network()
        log_path = os.path.join(self.workdir, "run1.log")
        log = open(log_path, "w", encoding="utf-8")
        self.addCleanup(log.close)
        tool = netlab.PROCESSES.start(
            self.net.client_argv(self.hostname, self.signpost_argv(["-f", "-"])),
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=log, text=True, bufsize=1,
            env=self.net.client_env())
        self.addCleanup(netlab.PROCESSES.stop, tool)
        self.runs.append(("run1", _LiveRun(tool, log_path)))
        answers = netlab.LineReader(tool.stdout)

        def ask():
            tool.stdin.write(EXTERNAL_URL + "\n")
            tool.stdin.flush()
            line = answers.readline(TOOL_TIMEOUT)
            self.assertIsNotNone(line, f"no answer within {TOOL_TIMEOUT}s")
            return json.loads(line).get("result")

        self.assertEqual(ask(), "DIRECT")
        self.assertEqual(netlab.read_text(log_path).count(self.NOTHING_FOUND), 1)

        # The client gets another address in the same subnet (as a DHCP renewal may give):
        # the change notice finds the network as it was.
        self.net.client(["ip", "addr", "del", f"{CLIENT}/24", "dev", self.net.client_if])
        self.net.client(["ip", "addr", "add", f"{self.SAME_NETWORK_CLIENT}/24", "dev",
                         self.net.client_if])
        self.net.client(["ip", "route", "replace", "default", "via", SERVER])
        noticed = netlab.wait_for(
            lambda: "Network change notice: still on network" in netlab.read_text(log_path),
            NetworkChange.DEBOUNCE_S + 10)
        self.assertTrue(noticed, "the change notice reached the resolver")
        self.assertEqual(ask(), "DIRECT")
        self.assertEqual(netlab.read_text(log_path).count(self.NOTHING_FOUND), 1,
                         "no discovery again after the notice")
        tool.stdin.close()
        self.assertEqual(tool.wait(TOOL_TIMEOUT), 3, "no PAC script")


class _LiveRun:
    """What describe() shows of a signpost still running."""

    def __init__(self, process, log_path):
        self.process = process
        self.log_path = log_path
        self.stdout = ""

    @property
    def returncode(self):
        return self.process.poll()

    @property
    def log(self):
        return netlab.read_text(self.log_path)

    def locations(self):
        return ToolRun(self.returncode, self.stdout, self.log).locations()


# The network check first: when it fails, the scenarios after it cannot tell anything.
SCENARIOS = [TestNetworkItself, DhcpOption252, DnsCandidates, SystemDetection, UnprivilegedUser,
             SharedPort68, RoutedAdapterBesideABridge, RegistryDomains, NothingAnswers,
             ExpiryAndDiskCopy, NetworkChange, BackOffPerNetwork]


class EvidenceResult(unittest.TextTestResult):
    """Prints the servers' logs and the tool's -v log beside each failure."""

    def addFailure(self, test, err):
        super().addFailure(test, err)
        self._show(test)

    def addError(self, test, err):
        super().addError(test, err)
        self._show(test)

    def _show(self, test):
        if isinstance(test, WpadCase):
            self.stream.write(f"\n===== evidence for {test.id()}\n{test.describe()}\n=====\n")
            self.stream.flush()


def skip_reason():
    if os.geteuid() != 0:
        return "needs root to build network namespaces"
    for program in ("ip", "dnsmasq", "unshare"):
        if not shutil.which(program):
            return f"{program} is not installed"
    return None


def namespace_skip_reason():
    probe = f"{netlab.PREFIX}-{os.getpid()}-probe"
    try:
        netlab._namespaces.append(probe)
        netlab.run(["ip", "netns", "add", probe])
        netlab.run(["ip", "netns", "exec", probe, "ip", "link", "add", "p0", "type", "veth",
                    "peer", "name", "p1"])
        netlab.run(["ip", "netns", "exec", probe, "unshare", "--uts", "--", "true"])
    except netlab.HarnessError as e:
        return f"no network namespace support here ({e})"
    finally:
        netlab.remove_namespace(probe)
    return None


def on_signal(signum, _frame):
    raise Interrupted(f"stopped by {signal.Signals(signum).name}")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[1])
    parser.add_argument("--tool", required=True, help="the signpost command-line tool")
    parser.add_argument("--module-dir", required=True, help="the folder of libsignpost.so")
    parser.add_argument("--keep", action="store_true", help="keep the logs and state folders")
    parser.add_argument("-k", dest="patterns", action="append", help="only tests matching")
    args = parser.parse_args()
    module = os.path.join(os.path.abspath(args.module_dir), "libsignpost.so")
    for path in (args.tool, module):
        if not os.path.isfile(path):
            print(f"e2e: {path} is missing; build signpost_tool and signpost first",
                  file=sys.stderr)
            return 1
    for sig in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP, signal.SIGALRM):
        signal.signal(sig, on_signal)
    signal.alarm(SUITE_TIME_LIMIT)
    root = None
    try:
        reason = skip_reason()
        if not reason:
            netlab.remove_leftovers()
            reason = namespace_skip_reason()
        if reason:
            print(f"e2e: skipped: {reason}")
            return SKIPPED
        root = tempfile.mkdtemp(prefix=f"{netlab.PREFIX}-{os.getpid()}-")
        WpadCase.tool = os.path.abspath(args.tool)
        WpadCase.module = module
        WpadCase.root = root
        loader = unittest.TestLoader()
        if args.patterns:
            loader.testNamePatterns = [p if "*" in p else f"*{p}*" for p in args.patterns]
        suite = unittest.TestSuite(loader.loadTestsFromTestCase(case) for case in SCENARIOS)
        runner = unittest.TextTestRunner(verbosity=2, resultclass=EvidenceResult, stream=sys.stdout)
        result = runner.run(suite)
        return 0 if result.wasSuccessful() else 1
    except Interrupted as e:
        print(f"e2e: {e}; cleaning up", file=sys.stderr)
        return 1
    finally:
        signal.alarm(0)
        for sig in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
            signal.signal(sig, signal.SIG_IGN)
        netlab.cleanup_all()
        if root and not args.keep:
            shutil.rmtree(root, ignore_errors=True)
        elif root:
            print(f"e2e: logs and state kept in {root}", file=sys.stderr)


if __name__ == "__main__":
    sys.exit(main())
