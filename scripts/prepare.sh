# Sourced by the other scripts: installs what the build needs when it is
# missing, then configures and builds into build/.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
source scripts/common.sh

missing=()
command -v cmake >/dev/null || missing+=(cmake)
command -v g++ >/dev/null || missing+=(g++)
command -v make >/dev/null || missing+=(make)
command -v python3 >/dev/null || missing+=(python3)
[ -f /usr/include/gtest/gtest.h ] || missing+=(libgtest-dev)
# g++ -m16 (the DOS programs) compiles with the 32-bit multilib headers.
echo '#include <cstdint>' | g++ -m16 -ffreestanding -x c++ -fsyntax-only - 2>/dev/null || missing+=(g++-multilib)
install_packages ${missing[@]+"${missing[@]}"}

# Warnings are errors only where asked (the test command asks).
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMORAK_WERROR="${MORAK_WERROR:-OFF}" >/dev/null
cmake --build build -j"$jobs"
