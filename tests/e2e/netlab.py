"""The test network: a server and a client network namespace joined by a veth pair, the
servers that run in the first, and the signpost runs in the second.

Everything this module makes is named with PREFIX and the suite's process id, so a later
run can tell its own leftovers (from a run that was killed) from a run still going. Every
process is registered in one table and stopped by cleanup_all(); every external command
has a timeout. Nothing here touches the machine's own interfaces or /etc/resolv.conf: the
veth pair is created straight inside the two namespaces, and a namespace's resolv.conf and
hosts live in /etc/netns/NAME/, which `ip netns exec` binds over /etc for that command only.
"""

import ctypes
import json
import os
import re
import select
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

PREFIX = "spe2e"
NETNS_ETC = "/etc/netns"
COMMAND_TIMEOUT = 15
STOP_TIMEOUT = 3
HERE = os.path.dirname(os.path.abspath(__file__))
SUITE_SCRIPT = "wpad_e2e.py"

SERVER_MAC = "02:5e:00:00:00:01"
CLIENT_MAC = "02:5e:00:00:00:02"


class HarnessError(Exception):
    """The test network itself could not be built or driven (not a fault of signpost)."""


def run(argv, timeout=COMMAND_TIMEOUT, check=True, **kwargs):
    try:
        done = subprocess.run(argv, capture_output=True, text=True, timeout=timeout, **kwargs)
    except subprocess.TimeoutExpired as e:
        raise HarnessError(f"timed out after {timeout}s: {' '.join(argv)}") from e
    if check and done.returncode != 0:
        raise HarnessError(f"exit {done.returncode}: {' '.join(argv)}: {done.stderr.strip()}")
    return done


_libc = ctypes.CDLL(None, use_errno=True)
_PR_SET_PDEATHSIG = 1


def _die_with_suite():
    # A child that outlives a suite killed with SIGKILL would keep its namespace alive; the
    # kernel ends it instead. `ip netns exec` and `unshare` exec in place, so this holds for
    # the server or tool they start.
    _libc.prctl(_PR_SET_PDEATHSIG, signal.SIGKILL, 0, 0, 0)


class ProcessTable:
    """Every long-running process the suite starts, so one call can stop them all."""

    def __init__(self):
        self._live = []

    def start(self, argv, **kwargs):
        process = subprocess.Popen(argv, preexec_fn=_die_with_suite, **kwargs)
        self._live.append(process)
        return process

    def stop(self, process, timeout=STOP_TIMEOUT):
        if process.poll() is None:
            process.terminate()
            try:
                process.wait(timeout)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait(timeout)
        for stream in (process.stdin, process.stdout, process.stderr):
            if stream:
                stream.close()
        if process in self._live:
            self._live.remove(process)

    def stop_all(self):
        for process in list(self._live):
            try:
                self.stop(process)
            except Exception as e:  # keep stopping the others
                print(f"e2e: could not stop process {process.pid}: {e}", file=sys.stderr)


PROCESSES = ProcessTable()
_namespaces = []


def _suite_alive(pid):
    try:
        with open(f"/proc/{pid}/cmdline", "rb") as f:
            return SUITE_SCRIPT.encode() in f.read()
    except OSError:
        return False


def _namespace_pids(name):
    listed = run(["ip", "netns", "pids", name], check=False)
    return [int(p) for p in listed.stdout.split() if p.isdigit()]


def remove_namespace(name):
    """Ends every process in the namespace, then removes it and its /etc/netns folder."""
    for sig in (signal.SIGTERM, signal.SIGKILL):
        pids = _namespace_pids(name)
        for pid in pids:
            try:
                os.kill(pid, sig)
            except ProcessLookupError:
                pass
        deadline = time.monotonic() + STOP_TIMEOUT
        while pids and _namespace_pids(name) and time.monotonic() < deadline:
            time.sleep(0.05)
    run(["ip", "netns", "del", name], check=False)
    shutil.rmtree(os.path.join(NETNS_ETC, name), ignore_errors=True)
    if name in _namespaces:
        _namespaces.remove(name)


def _forget_empty_netns_etc():
    try:
        os.rmdir(NETNS_ETC)  # only when empty: other users of /etc/netns keep theirs
    except OSError:
        pass


def remove_leftovers():
    """Removes the namespaces, /etc/netns folders and temporary folders of earlier suite
    runs that have ended."""
    pattern = re.compile(rf"^{PREFIX}-(\d+)-")
    listed = run(["ip", "netns", "list"], check=False).stdout.split("\n")
    names = {line.split()[0] for line in listed if line.strip()}
    if os.path.isdir(NETNS_ETC):
        names |= set(os.listdir(NETNS_ETC))
    for name in sorted(names):
        match = pattern.match(name)
        if match and not _suite_alive(int(match.group(1))):
            print(f"e2e: removing leftover namespace {name}", file=sys.stderr)
            remove_namespace(name)
    _forget_empty_netns_etc()
    temp = tempfile.gettempdir()
    for name in os.listdir(temp):
        match = pattern.match(name)
        if match and not _suite_alive(int(match.group(1))):
            shutil.rmtree(os.path.join(temp, name), ignore_errors=True)


def cleanup_all():
    PROCESSES.stop_all()
    for name in list(_namespaces):
        remove_namespace(name)
    _forget_empty_netns_etc()


class LineReader:
    """Whole lines from a child's pipe, each within a timeout, without Python's buffering
    hiding lines that already arrived from select()."""

    def __init__(self, stream):
        self.fd = stream.fileno()
        self.pending = b""

    def readline(self, timeout):
        """The next line without its newline, or None at the timeout or end of output."""
        deadline = time.monotonic() + timeout
        while b"\n" not in self.pending:
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([self.fd], [], [], left)[0]:
                return None
            chunk = os.read(self.fd, 65536)
            if not chunk:
                return None
            self.pending += chunk
        line, self.pending = self.pending.split(b"\n", 1)
        return line.decode("utf-8", "replace")


def wait_for_line(process, expected, timeout, what):
    """Reads the process's standard output until a line equals `expected`."""
    reader = LineReader(process.stdout)
    deadline = time.monotonic() + timeout
    while True:
        line = reader.readline(max(0.0, deadline - time.monotonic()))
        if line is None:
            raise HarnessError(f"{what} did not become ready (exit status {process.poll()})")
        if line.strip() == expected:
            return


def wait_for(predicate, timeout, interval=0.05):
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value or time.monotonic() >= deadline:
            return value
        time.sleep(interval)


def read_text(path):
    try:
        with open(path, encoding="utf-8", errors="replace") as f:
            return f.read()
    except OSError:
        return ""


def read_json_lines(path):
    return [json.loads(line) for line in read_text(path).splitlines() if line.strip()]


class Network:
    """One server namespace and one client namespace on a shared link.

    The server side holds server_addresses (the first one is the gateway of the client's
    default route); the client holds one static address, as a machine with a configured
    address that sends DHCPINFORM does.
    """

    def __init__(self, workdir, seq):
        pid = os.getpid()
        self.workdir = workdir
        self.server_ns = f"{PREFIX}-{pid}-{seq}-srv"
        self.client_ns = f"{PREFIX}-{pid}-{seq}-cli"
        self.server_if = f"spe{pid}-{seq}s"
        self.client_if = f"spe{pid}-{seq}c"
        self.lease_dir = os.path.join(workdir, "leases")  # empty: no system DHCP lease
        os.makedirs(self.lease_dir, exist_ok=True)

    # Building and tearing down.

    def build(self, server_addresses, client_address, gateway, resolv_conf, hosts):
        for name in (self.server_ns, self.client_ns):
            _namespaces.append(name)
            run(["ip", "netns", "add", name])
        self._write_etc(self.client_ns, {"resolv.conf": resolv_conf, "hosts": hosts})
        # dnsmasq looks up its own host name at start; the hosts file answers it.
        self._write_etc(self.server_ns, {"resolv.conf": "", "hosts": "127.0.0.1 localhost "
                                         f"{socket.gethostname()}\n"})
        run(["ip", "link", "add", self.server_if, "netns", self.server_ns, "address", SERVER_MAC,
             "type", "veth", "peer", "name", self.client_if, "netns", self.client_ns,
             "address", CLIENT_MAC])
        for address in server_addresses:
            self.server(["ip", "addr", "add", address, "dev", self.server_if])
        self.client(["ip", "addr", "add", client_address, "dev", self.client_if])
        for ns, interface in ((self.server_ns, self.server_if), (self.client_ns, self.client_if)):
            self._in(ns, ["ip", "link", "set", "lo", "up"])
            self._in(ns, ["ip", "link", "set", interface, "up"])
        self.client(["ip", "route", "add", "default", "via", gateway])
        self._wait_for_link()

    def _wait_for_link(self):
        # Addresses are usable once duplicate detection and carrier have settled.
        def up():
            out = self.client(["ip", "-o", "link", "show", self.client_if]).stdout
            return "LOWER_UP" in out and "state UP" in out
        if not wait_for(up, 5):
            raise HarnessError(f"{self.client_if} did not come up")

    def _write_etc(self, ns, files):
        folder = os.path.join(NETNS_ETC, ns)
        os.makedirs(folder, exist_ok=True)
        for name, text in files.items():
            with open(os.path.join(folder, name), "w", encoding="utf-8") as f:
                f.write(text)

    def teardown(self):
        for ns in (self.server_ns, self.client_ns):
            if ns in _namespaces:
                remove_namespace(ns)

    # Running things.

    def _in(self, ns, argv, **kwargs):
        return run(["ip", "netns", "exec", ns] + argv, **kwargs)

    def server(self, argv, **kwargs):
        return self._in(self.server_ns, argv, **kwargs)

    def client(self, argv, **kwargs):
        return self._in(self.client_ns, argv, **kwargs)

    def start_server_process(self, argv, what, ready_line="ready", **kwargs):
        process = PROCESSES.start(["ip", "netns", "exec", self.server_ns] + argv,
                                  stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, **kwargs)
        if ready_line:
            wait_for_line(process, ready_line, 10, what)
        return process

    def start_client_process(self, argv, what, ready_line="ready"):
        process = PROCESSES.start(["ip", "netns", "exec", self.client_ns] + argv,
                                  stdin=subprocess.DEVNULL, stdout=subprocess.PIPE)
        wait_for_line(process, ready_line, 10, what)
        return process

    def add_bridge(self, name, address):
        """A bridge in the client with an address and one member, as a container or virtual
        machine host has: the member is one end of a veth pair whose other end stays in the
        client too, as a container's would in its own namespace. Created after the client's
        end of the link, so the kernel lists it later."""
        member, peer = f"{name}m", f"{name}p"
        self.client(["ip", "link", "add", name, "type", "bridge", "stp_state", "0",
                     "forward_delay", "0"])
        self.client(["ip", "link", "add", member, "type", "veth", "peer", "name", peer])
        self.client(["ip", "link", "set", member, "master", name])
        self.client(["ip", "addr", "add", address, "dev", name])
        for link in (peer, member, name):
            self.client(["ip", "link", "set", link, "up"])

        def running():
            out = self.client(["ip", "-o", "link", "show", name]).stdout
            return "LOWER_UP" in out and "state UP" in out
        if not wait_for(running, 5):
            raise HarnessError(f"bridge {name} did not come up")

    def client_argv(self, hostname, argv, user=None):
        """The argv that runs argv in the client namespace with its own host name, as the
        user id `user` when one is given."""
        if user is not None:
            argv = ["setpriv", f"--reuid={user}", f"--regid={user}", "--clear-groups"] + argv
        return ["ip", "netns", "exec", self.client_ns, "unshare", "--uts", "--",
                sys.executable, os.path.join(HERE, "client_exec.py"), "--hostname", hostname,
                "--"] + argv

    def client_env(self):
        env = {k: v for k, v in os.environ.items() if "proxy" not in k.lower()}
        env["SIGNPOST_LEASE_DIRS"] = self.lease_dir
        env["SIGNPOST_NM_BUS"] = ""  # the machine's NetworkManager speaks for another network
        env["HOME"] = self.workdir
        env.pop("XDG_STATE_HOME", None)
        return env

    def probe_dhcp(self, address):
        done = self.client([sys.executable, os.path.join(HERE, "dhcp_probe.py"),
                            "--address", address, "--mac", CLIENT_MAC])
        return json.loads(done.stdout)


class Dnsmasq:
    """dnsmasq in the server namespace: DNS for the test domain, DHCP on the link."""

    def __init__(self, network, options):
        self.network = network
        self.log_path = os.path.join(network.workdir, "dnsmasq.log")
        self.output_path = os.path.join(network.workdir, "dnsmasq.out")
        argv = [
            shutil.which("dnsmasq") or "dnsmasq", "--keep-in-foreground", "--conf-file=/dev/null",
            "--no-resolv", "--no-hosts", "--no-poll", "--bind-interfaces",
            f"--interface={network.server_if}", "--user=root", "--pid-file",
            f"--log-facility={self.log_path}", "--log-queries", "--log-dhcp",
            f"--dhcp-leasefile={os.path.join(network.workdir, 'dnsmasq.leases')}",
            "--local=/test/",
        ] + options
        self.output = open(self.output_path, "w", encoding="utf-8")
        self.process = PROCESSES.start(["ip", "netns", "exec", network.server_ns] + argv,
                                       stdin=subprocess.DEVNULL, stdout=self.output,
                                       stderr=subprocess.STDOUT)
        if not wait_for(lambda: "started, version" in self.log() or self.process.poll() is not None,
                        10) or self.process.poll() is not None:
            raise HarnessError(f"dnsmasq did not start: {read_text(self.output_path)}"
                               f"{self.log()}")

    def log(self):
        return read_text(self.log_path)

    def lines(self, word):
        return [line for line in self.log().splitlines() if word in line]

    def queries(self):
        """The names asked for, in order ("query[A] NAME from ...")."""
        found = []
        for line in self.log().splitlines():
            match = re.search(r"query\[\w+\] (\S+) from", line)
            if match:
                found.append(match.group(1))
        return found

    def stop(self):
        PROCESSES.stop(self.process)
        self.output.close()


class PacServer:
    """The HTTP server of PAC files in the server namespace (pac_server.py)."""

    def __init__(self, network, routes, name="http"):
        self.network = network
        self.config_path = os.path.join(network.workdir, f"{name}-routes.json")
        self.log_path = os.path.join(network.workdir, f"{name}-requests.jsonl")
        with open(self.config_path, "w", encoding="utf-8") as f:
            json.dump(routes, f)
        self.process = None
        self.start()

    def start(self):
        self.process = self.network.start_server_process(
            [sys.executable, os.path.join(HERE, "pac_server.py"), "--config", self.config_path,
             "--log", self.log_path], "the PAC server")

    def stop(self):
        PROCESSES.stop(self.process)

    def requests(self):
        return read_json_lines(self.log_path)


class PacketCounter:
    """Counts DHCP and DNS packets arriving at the server's side of the link."""

    def __init__(self, network):
        self.log_path = os.path.join(network.workdir, "packets.jsonl")
        self.process = network.start_server_process(
            [sys.executable, os.path.join(HERE, "packet_counter.py"), "--interface",
             network.server_if, "--log", self.log_path], "the packet counter")

    def packets(self, kind=None, since=0.0):
        return [p for p in read_json_lines(self.log_path)
                if (kind is None or p["kind"] == kind) and p["time"] >= since]

    def stop(self):
        PROCESSES.stop(self.process)
