# What the suite's shell scripts share (sourced, not run): ./test.sh, ./fleet.sh,
# fleet/install.sh and tools/fuzz.sh only make sure there is a python3 and start the drivers'
# Python package, driver/pibench_driver/, which does the rest.

SUITE_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

# Debian's python3 (with python3-pytest and python3-matplotlib), before any other on PATH;
# empty where there is none.
suite_python() {
  if [ -x /usr/bin/python3 ]; then echo /usr/bin/python3; else command -v python3 2>/dev/null; fi
}

# Runs python3 -m pibench_driver COMMAND ARGUMENTS... in place of the calling script,
# installing python3 first on a machine that has none: as root with apt-get; not root, the
# command to run as root is printed and the script stops.
run_driver() {
  local python
  python=$(suite_python)
  if [ -z "$python" ]; then
    if [ "$(id -u)" != 0 ]; then
      {
        echo "Missing Debian packages. Install them as root with:"
        echo "  su -c 'apt-get install -y --no-install-recommends python3'"
        if command -v sudo >/dev/null 2>&1; then
          echo "or with sudo:"
          echo "  sudo apt-get install -y --no-install-recommends python3"
        fi
      } >&2
      exit 1
    fi
    echo "Installing Debian packages: python3"
    { DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends python3 >/dev/null ||
      { apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends python3 >/dev/null; }; } ||
      { echo "Installing python3 failed" >&2; exit 1; }
    python=/usr/bin/python3
  fi
  PYTHONPATH="$SUITE_ROOT/driver:$SUITE_ROOT/report${PYTHONPATH:+:$PYTHONPATH}" exec "$python" -m pibench_driver "$@"
}
