"""scripts/install-deps.sh on the machines a new user has: root without sudo
(a container, a fresh VM), a user with sudo, a user without it. The script
runs against stand-ins for id, dpkg-query, sudo and apt-get that log what
they were asked.

    test_install_deps.py SCRIPT
"""
import os
import shutil
import subprocess
import sys
import tempfile

SCRIPT = os.path.abspath(sys.argv[1])

FAKE_ID = '#!/bin/sh\necho "$FAKE_UID"\n'
# Says "installed" for every package but the ones in $FAKE_MISSING.
FAKE_DPKG_QUERY = '''#!/bin/sh
for pkg; do :; done
for p in $FAKE_MISSING; do [ "$p" = "$pkg" ] && exit 1; done
printf 'install ok installed'
'''
FAKE_APT_GET = '#!/bin/sh\necho "apt-get $* frontend=$DEBIAN_FRONTEND" >>"$FAKE_LOG"\n'
FAKE_SUDO = '#!/bin/sh\necho "sudo" >>"$FAKE_LOG"\nexec "$@"\n'


def run(work, case, uid, missing, with_sudo, *args):
    """(status, stdout + stderr, log lines) of one run of the script, from a
    copy of scripts/ whose package list holds one present package and the
    missing ones that are not benchmark tools."""
    bin_dir = os.path.join(work, f"case-{case}")
    os.makedirs(bin_dir)
    fakes = {"id": FAKE_ID, "dpkg-query": FAKE_DPKG_QUERY, "apt-get": FAKE_APT_GET}
    if with_sudo:
        fakes["sudo"] = FAKE_SUDO
    for name, text in fakes.items():
        path = os.path.join(bin_dir, name)
        with open(path, "w") as f:
            f.write(text)
        os.chmod(path, 0o755)
    for tool in ("cat", "grep", "dirname", "env", "printf", "sh"):
        os.symlink(shutil.which(tool), os.path.join(bin_dir, tool))
    scripts = os.path.join(bin_dir, "scripts")
    os.makedirs(scripts)
    shutil.copy(SCRIPT, scripts)
    with open(os.path.join(scripts, "packages.txt"), "w") as f:
        f.write("# a comment\npresent-package\n" + "".join(p + "  # why\n" for p in missing if p not in BENCH_TOOLS))
    log = os.path.join(bin_dir, "log")
    open(log, "w").close()
    env = {"PATH": bin_dir, "FAKE_UID": str(uid), "FAKE_MISSING": " ".join(missing),
           "FAKE_LOG": log}
    r = subprocess.run(["/bin/bash", os.path.join(scripts, os.path.basename(SCRIPT)), *args],
                       env=env, capture_output=True, text=True, timeout=30)
    with open(log) as f:
        return r.returncode, r.stdout + r.stderr, f.read().splitlines()


BENCH_TOOLS = ("ffmpeg", "hyperfine")
INSTALL = "apt-get install -y -qq --no-install-recommends libfoo-dev libbar1 frontend=noninteractive"
UPDATE = "apt-get update -qq frontend=noninteractive"

CASES = [
    # name, uid, missing, sudo installed, arguments, status, calls, words in the output
    ("root without sudo installs directly", 0, ["libfoo-dev", "libbar1"], False, [],
     0, [UPDATE, INSTALL], "installing libfoo-dev libbar1"),
    ("root with sudo does not use it", 0, ["libfoo-dev", "libbar1"], True, [],
     0, [UPDATE, INSTALL], "installing"),
    ("a user goes through sudo", 1000, ["libfoo-dev", "libbar1"], True, [],
     0, ["sudo", UPDATE, "sudo", INSTALL], "installing"),
    ("a user without sudo is told what to do", 1000, ["libfoo-dev", "libbar1"], False, [],
     1, [], "run this script as root, or install sudo"),
    ("nothing missing, nothing done, even without sudo", 1000, [], False, [],
     0, [], "all packages present"),
    ("the benchmark tools are added on request", 0, ["ffmpeg"], False, ["--with-bench"],
     0, [UPDATE, INSTALL.replace("libfoo-dev libbar1", "ffmpeg")], "installing ffmpeg"),
    ("and only then", 0, ["ffmpeg"], False, [], 0, [], "all packages present"),
    ("an unknown argument is refused", 0, [], False, ["--bogus"],
     2, [], "usage"),
]


def main():
    failures = []
    with tempfile.TemporaryDirectory(prefix="install-deps-test-") as work:
        for case, (name, uid, missing, sudo, args, status, calls, words) in enumerate(CASES):
            got_status, out, log = run(work, case, uid, missing, sudo, *args)
            if (got_status, log) != (status, calls) or words not in out:
                failures.append(f"{name}: status {got_status} (want {status}), calls {log} "
                                f"(want {calls}), output {out!r}")
    if failures:
        raise SystemExit("\n".join(failures))
    print(f"{len(CASES)} cases")


if __name__ == "__main__":
    main()
