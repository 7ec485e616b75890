# Sourced by the other scripts: what they share.
#
#   jobs               how many build jobs, parallel tests and emulators run
#                      at once: MORAK_JOBS, default the number of cores
#   install_packages   installs Debian packages that are missing, as root or
#                      through sudo; otherwise says which ones to install
#                      and fails

jobs=${MORAK_JOBS:-$(nproc)}
case "$jobs" in ''|*[!0-9]*|0) echo "MORAK_JOBS must be a positive number, not '$jobs'" >&2; exit 2 ;; esac
export MORAK_JOBS=$jobs

install_packages() {
  [ $# -gt 0 ] || return 0
  local sudo=""
  if [ "$(id -u)" -ne 0 ]; then
    if command -v sudo >/dev/null && sudo -n true 2>/dev/null; then
      sudo=sudo
    else
      echo "missing: $* (install them: sudo apt-get install $*)" >&2
      return 1
    fi
  fi
  echo "installing: $*"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends \
    -o DPkg::Lock::Timeout=600 "$@" >/dev/null
}
