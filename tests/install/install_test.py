#!/usr/bin/env python3
"""signpost installed into a temporary prefix, and used the ways its users use it.

    install_test.py --build-dir build/plain --source-dir . [--subproject] [-k PATTERN]

Installs the build with `cmake --install --prefix TEMP` and then: runs the installed tool
with an empty environment; builds a C program with `pkg-config --cflags --libs signpost` and a
CMake project with find_package(signpost), and runs both. With --subproject it also builds a
project that takes signpost in with add_subdirectory, without GoogleTest, and runs that.
Package makes the Debian package with cpack, checks its files and Depends line, and runs the
tool and the Python package from the unpacked package.
"""

import argparse
import json
import re
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.dont_write_bytecode = True

HERE = os.path.dirname(os.path.abspath(__file__))
ARGS = None
URL = "http://example.com/"
OFFICE_ANSWER = "PROXY proxy.example:8080; PROXY backup.example:8080; DIRECT"


def run(command, env=None, cwd=None, timeout=600):
    result = subprocess.run(command, env=env, cwd=cwd, timeout=timeout,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    if result.returncode != 0:
        raise AssertionError("%s failed (%d)\nstdout:\n%s\nstderr:\n%s" %
                             (command, result.returncode, result.stdout, result.stderr))
    return result


def plain_env(**extra):
    """Only what the compilers need, never a library path."""
    env = {"PATH": "/usr/bin:/bin"}
    env.update(extra)
    return env


class Installed(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.top = tempfile.mkdtemp(prefix="signpost-install-")
        cls.prefix = os.path.join(cls.top, "prefix")
        run(["cmake", "--install", ARGS.build_dir, "--prefix", cls.prefix])
        cls.pac = os.path.join(ARGS.source_dir, "examples", "office.pac")
        cls.tool = os.path.join(cls.prefix, "bin", "signpost")
        cls.libdir = os.path.dirname(
            next(os.path.join(d, f) for d, _, files in os.walk(cls.prefix)
                 for f in files if f == "libsignpost-host.so.0"))

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.top, ignore_errors=True)

    def state(self, name):
        path = os.path.join(self.top, "state-" + name)
        os.makedirs(path, exist_ok=True)
        return path

    def test_layout(self):
        module_dir = os.path.join(self.libdir, "signpost")
        for name in ("libsignpost.so", "libsignpost-sockets.so.1", "libsignpost-detect.so.1",
                     "engine-self-hosted.cache", "signpost-engine-worker"):
            self.assertTrue(os.path.isfile(os.path.join(module_dir, name)), name)
        self.assertTrue(os.access(os.path.join(module_dir, "signpost-engine-worker"), os.X_OK))
        for name in ("signpost.h", "host.h", "export.h"):
            self.assertTrue(os.path.isfile(os.path.join(self.prefix, "include", "signpost", name)))
        self.assertTrue(os.path.isfile(os.path.join(self.libdir, "pkgconfig", "signpost.pc")))
        # The library's interface is the C API and signpost::Host's public members, nothing
        # more: whatever else it exported would become part of its binary interface.
        symbols = run(["nm", "-D", "--defined-only", "-C",
                       os.path.join(self.libdir, "libsignpost-host.so.0")]).stdout
        names = sorted({line.split(" ", 2)[2].split("(")[0].split("@")[0]
                        for line in symbols.splitlines() if " T " in line})
        self.assertEqual(names, [
            "signpost::Host::HostOfUrl", "signpost::Host::Open", "signpost::Host::ProxyUrlsOf",
            "signpost::Host::Resolve", "signpost::Host::ResolveAllAsync", "signpost::Host::ResolveAsync",
            "signpost::Host::SetAcquisitionListener",
            "signpost::Host::Shutdown", "signpost::Host::~Host", "signpost_close",
            "signpost_free", "signpost_free_proxies", "signpost_get_proxies", "signpost_open",
            "signpost_resolve", "signpost_resolve_async"])
        self.assertTrue(os.path.isfile(
            os.path.join(self.libdir, "cmake", "signpost", "signpostConfig.cmake")))

    def test_tool_runs_with_no_environment(self):
        out = run([self.tool, "--state-dir", self.state("tool"), "--pac", self.pac, URL],
                  env={}, cwd="/")
        self.assertEqual(out.stdout.strip(), OFFICE_ANSWER)

    def test_tool_moved_to_another_prefix(self):
        moved = os.path.join(self.top, "moved")
        shutil.copytree(self.prefix, moved, symlinks=True)
        try:
            out = run([os.path.join(moved, "bin", "signpost"), "--state-dir",
                       self.state("moved"), "--pac", self.pac, URL], env={})
            self.assertEqual(out.stdout.strip(), OFFICE_ANSWER)
        finally:
            shutil.rmtree(moved)

    def test_missing_parts_are_errors_naming_each_path(self):
        module_dir = os.path.join(self.libdir, "signpost")
        for name, words in (("libsignpost-sockets.so.1", "sockets library"),
                            ("libsignpost.so", "signpost module")):
            with self.subTest(name=name):
                hidden = os.path.join(self.top, name)
                os.rename(os.path.join(module_dir, name), hidden)
                try:
                    result = subprocess.run(
                        [self.tool, "--state-dir", self.state("missing"), "--pac", self.pac,
                         URL], env={}, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                        text=True, timeout=60)
                finally:
                    os.rename(hidden, os.path.join(module_dir, name))
                self.assertNotEqual(result.returncode, 0)
                self.assertEqual(result.stdout, "")
                self.assertIn(words, result.stderr)
                self.assertIn(os.path.join(module_dir, name), result.stderr)

    def test_c_program_with_pkg_config(self):
        env = plain_env(PKG_CONFIG_PATH=os.path.join(self.libdir, "pkgconfig"))
        flags = run(["pkg-config", "--cflags", "--libs", "signpost"], env=env).stdout.split()
        program = os.path.join(self.top, "consumer-c")
        run(["cc", "-std=c99", "-Wall", "-Werror", "-pthread",
             os.path.join(HERE, "consumer.c"), "-o", program] + flags +
            ["-Wl,-rpath," + self.libdir], env=env)
        out = run([program, self.pac, self.state("c"), URL], env={}).stdout.splitlines()
        self.assertEqual(out, [
            'bad option: unknown option "colour"',
            "resolve: 0 " + OFFICE_ANSWER,
            "proxy: http://proxy.example:8080",
            "proxy: http://backup.example:8080",
            "proxy: direct://",
            "unusable: direct:// end",
            "async: 0 DIRECT",
            "threads: 0 wrong",
        ])

    def test_cmake_find_package(self):
        build = os.path.join(self.top, "consumer-cmake")
        run(["cmake", "-S", os.path.join(HERE, "consumer_package"), "-B", build,
             "-DCMAKE_PREFIX_PATH=" + self.prefix], env=plain_env())
        run(["cmake", "--build", build], env=plain_env())
        out = run([os.path.join(build, "consumer"), "file://" + self.pac, self.state("cmake"),
                   URL], env={})
        self.assertEqual(out.stdout.strip(), OFFICE_ANSWER)

    def test_python_package(self):
        package = next(d for d, _, files in os.walk(self.prefix)
                       if os.path.basename(d) == "signpost" and "__init__.py" in files)
        failing = os.path.join(self.top, "failing.pac")
        with open(failing, "w") as f:
            f.write("function FindProxyForURL(url, host) { return missing_name; }\n")
        script = r'''
import sys, signpost
pac, failing, state = sys.argv[1:]
with signpost.Resolver(pac=pac, state_dir=state, engine_threads=1) as r:
    print(r.resolve("http://example.com/"))
    print(r.resolve("http://example.com/", host="wiki"))
    print(r.proxies("http://example.com/"))
    print(r.proxies("not a url"))
    try:
        r.resolve("not a url")
    except signpost.Error as e:
        print("Error:", e)
r.close()
try:
    r.resolve("http://example.com/")
except signpost.Error as e:
    print("Error:", e)
with signpost.Resolver(pac=failing, state_dir=state) as r:
    try:
        r.resolve("http://example.com/")
    except signpost.NoAnswer as e:
        print("NoAnswer:", "missing_name" in str(e))
try:
    signpost.Resolver(colour="blue")
except TypeError:
    print("TypeError")
try:
    signpost.Resolver(pac="/nonexistent.pac")
except signpost.Error as e:
    print("Error:", e)
'''
        out = run([sys.executable, "-c", script, self.pac, failing, self.state("python")],
                  env=plain_env(PYTHONPATH=os.path.dirname(package)))
        self.assertEqual(out.stdout.splitlines(), [
            OFFICE_ANSWER,
            "DIRECT",
            "['http://proxy.example:8080', 'http://backup.example:8080', 'direct://']",
            "['direct://']",
            "Error: not a URL: not a url",
            "Error: the resolver is closed",
            "NoAnswer: True",
            "TypeError",
            'Error: cannot read PAC file "/nonexistent.pac": No such file or directory',
        ])

    def desktop_run(self, env, *arguments, settings=None):
        """The installed tool's -v run with only env set; its answers and log."""
        state = tempfile.mkdtemp(dir=self.top)
        if settings:
            with open(os.path.join(state, "settings.json"), "w") as f:
                json.dump(settings, f)
        out = run([self.tool, "-v", "--state-dir", state] + list(arguments), env=env)
        return out.stdout.splitlines(), out.stderr

    def other_pac(self):
        path = os.path.join(self.top, "other.pac")
        with open(path, "w") as f:
            f.write("function FindProxyForURL(url, host) { return 'PROXY other:1'; }\n")
        return path

    def check_precedence(self, env):
        """--pac and signpost's own settings win over whatever the desktop says."""
        other = self.other_pac()
        answers, log = self.desktop_run(env, "--pac", other, URL)
        self.assertEqual(answers, ["PROXY other:1"])
        self.assertIn("script source: --pac", log)
        answers, log = self.desktop_run(env, URL,
                                        settings={"ConfiguredScriptUrl": "file://" + other})
        self.assertEqual(answers, ["PROXY other:1"])
        self.assertIn("script source: signpost's settings", log)

    def test_gnome_settings(self):
        schemas = "/usr/share/glib-2.0/schemas"
        needed = ["org.gnome.system.proxy.gschema.xml", "org.gnome.desktop.enums.xml"]
        if not shutil.which("glib-compile-schemas") or not all(
                os.path.exists(os.path.join(schemas, name)) for name in needed):
            self.skipTest("gsettings-desktop-schemas and glib-compile-schemas are needed")
        schema_dir = os.path.join(self.top, "schemas")
        os.makedirs(schema_dir, exist_ok=True)
        for name in needed:
            shutil.copy(os.path.join(schemas, name), schema_dir)
        run(["glib-compile-schemas", schema_dir])
        config = os.path.join(self.top, "gnome-config")
        keyfile = os.path.join(config, "glib-2.0", "settings", "keyfile")
        os.makedirs(os.path.dirname(keyfile), exist_ok=True)
        env = {"GSETTINGS_BACKEND": "keyfile", "GSETTINGS_SCHEMA_DIR": schema_dir,
               "XDG_CONFIG_HOME": config}
        cases = [
            ("[system/proxy]\nmode='auto'\nautoconfig-url='file://%s'\n" % self.pac,
             [OFFICE_ANSWER] * 3, "script source: GNOME (org.gnome.system.proxy): file://"),
            ("[system/proxy]\nmode='none'\n", ["DIRECT"] * 3,
             "GNOME (org.gnome.system.proxy) says no proxy"),
            ("[system/proxy]\nmode='manual'\nignore-hosts=['*.lan']\n"
             "[system/proxy/http]\nhost='web.corp'\nport=3128\n"
             "[system/proxy/socks]\nhost='socks.corp'\nport=1080\n",
             ["PROXY web.corp:3128", "SOCKS5 socks.corp:1080", "DIRECT"],
             "names proxies by hand"),
        ]
        for text, expected, logged in cases:
            with self.subTest(settings=text):
                with open(keyfile, "w") as f:
                    f.write(text)
                answers, log = self.desktop_run(env, URL, "https://example.com/",
                                                "http://printer.lan/")
                answers = [line.split(" : ", 1)[1] for line in answers]
                self.assertEqual(answers, expected)
                self.assertIn(logged, log)
        with open(keyfile, "w") as f:
            f.write(cases[0][0])
        self.check_precedence(env)

    def test_kde_settings(self):
        config = os.path.join(self.top, "kde-config")
        os.makedirs(config, exist_ok=True)
        env = {"XDG_CONFIG_HOME": config}
        with open(os.path.join(config, "kioslaverc"), "w") as f:
            f.write("[Proxy Settings]\nProxy Config Script=file://%s\nProxyType=2\n" % self.pac)
        answers, log = self.desktop_run(env, URL)
        self.assertEqual(answers, [OFFICE_ANSWER])
        self.assertIn("script source: KDE (%s/kioslaverc): file://" % config, log)
        self.check_precedence(env)
        with open(os.path.join(config, "kioslaverc"), "w") as f:
            f.write("[Proxy Settings]\nProxy Config Script=%s\nProxyType=2\n" % self.pac)
        answers, log = self.desktop_run(env, URL)
        self.assertEqual(answers, [OFFICE_ANSWER])
        with open(os.path.join(config, "kioslaverc"), "w") as f:
            f.write("[Proxy Settings]\nProxyType=1\nhttpProxy=http://web.corp 3128\n")
        answers, log = self.desktop_run(env, URL)
        self.assertEqual(answers, ["PROXY web.corp:3128"])


class Package(unittest.TestCase):
    """The Debian package that cpack makes from this build."""

    def test_deb_contents_dependencies_and_use(self):
        top = tempfile.mkdtemp(prefix="signpost-deb-")
        try:
            run(["cpack", "-G", "DEB", "-B", top], cwd=ARGS.build_dir)
            deb = next(os.path.join(top, f) for f in os.listdir(top) if f.endswith(".deb"))
            listing = run(["dpkg-deb", "-c", deb]).stdout
            files = {line.split()[5].lstrip(".") for line in listing.splitlines()}
            libdir = next(os.path.dirname(f) for f in files
                          if f.endswith("/libsignpost-host.so.0"))
            expected = {"/usr/bin/signpost", "/usr/include/signpost/signpost.h",
                        libdir + "/signpost/libsignpost.so",
                        libdir + "/signpost/libsignpost-sockets.so.1",
                        libdir + "/signpost/libsignpost-detect.so.1",
                        libdir + "/signpost/signpost-engine-worker",
                        libdir + "/pkgconfig/signpost.pc",
                        libdir + "/cmake/signpost/signpostConfig.cmake",
                        "/usr/lib/python3/dist-packages/signpost/__init__.py"}
            self.assertEqual(expected - files, set())
            manual = os.path.join(ARGS.source_dir, "tool", "signpost.1")
            if os.path.exists(manual):
                pages = {re.sub(r"\.gz$", "", f) for f in files}
                self.assertIn("/usr/share/man/man1/signpost.1", pages)
            fields = run(["dpkg-deb", "-f", deb, "Package", "Depends"]).stdout
            self.assertIn("Package: signpost", fields)
            for dependency in ("libc6", "libmozjs-102-0", "libuv1", "libcurl4", "libglib2.0-0"):
                self.assertRegex(fields, r"Depends:.*\b%s \(>= " % re.escape(dependency))

            root = os.path.join(top, "root")
            run(["dpkg-deb", "-x", deb, root])
            pac = os.path.join(ARGS.source_dir, "examples", "office.pac")
            state = os.path.join(top, "state")
            out = run([os.path.join(root, "usr", "bin", "signpost"), "--state-dir", state,
                       "--pac", pac, URL], env={})
            self.assertEqual(out.stdout.strip(), OFFICE_ANSWER)
            script = ("import signpost, sys\n"
                      "print(signpost.Resolver(pac=sys.argv[1], state_dir=sys.argv[2])"
                      ".proxies(sys.argv[3]))\n")
            out = run([sys.executable, "-c", script, pac, state, URL],
                      env=plain_env(PYTHONPATH=os.path.join(root, "usr", "lib", "python3",
                                                            "dist-packages")))
            self.assertEqual(out.stdout.strip(),
                             "['http://proxy.example:8080', 'http://backup.example:8080', "
                             "'direct://']")
        finally:
            shutil.rmtree(top, ignore_errors=True)


class Subproject(unittest.TestCase):
    def setUp(self):
        if not ARGS.subproject:
            self.skipTest("builds the whole of signpost again: --subproject")

    def test_add_subdirectory_builds_the_module_without_googletest(self):
        top = tempfile.mkdtemp(prefix="signpost-subproject-")
        try:
            build = os.path.join(top, "build")
            run(["cmake", "-S", os.path.join(HERE, "subproject"), "-B", build,
                 "-DSIGNPOST_SOURCE_DIR=" + ARGS.source_dir, "-DCMAKE_BUILD_TYPE=Release",
                 "-DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON"], env=plain_env())
            run(["cmake", "--build", build, "-j", str(ARGS.jobs)], env=plain_env(), timeout=1200)
            self.assertFalse(os.path.exists(os.path.join(build, "signpost", "tests")))
            state = os.path.join(top, "state")
            out = run([os.path.join(build, "consumer"),
                       "file://" + os.path.join(ARGS.source_dir, "examples", "office.pac"),
                       state, URL], env={})
            self.assertEqual(out.stdout.strip(), OFFICE_ANSWER)
        finally:
            shutil.rmtree(top, ignore_errors=True)


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--build-dir", required=True)
    parser.add_argument("--source-dir", required=True)
    parser.add_argument("--subproject", action="store_true")
    parser.add_argument("--jobs", type=int, default=4)
    ARGS, rest = parser.parse_known_args()
    ARGS.build_dir = os.path.abspath(ARGS.build_dir)
    ARGS.source_dir = os.path.abspath(ARGS.source_dir)
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
