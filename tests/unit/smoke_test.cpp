/*
 * Runs the converter in-process on a small CONFIG.MOR with one entry, then checks the exit code,
 * the first ten characters of CONFIG.CVT and the shutdown message.
 */
#include <gtest/gtest.h>

#include "converter/image.h"
#include "harness.h"

TEST(Harness, RunsTheExampleInProcess) {
    std::string folder = harness::makeTempFolder();
    harness::writeFile(folder + "/CONFIG.MOR", "DEVICE=X.SYS\nDEVICE=MOR.ENTRY \"A\"\nFILES=9\nDEVICE=MOR.END\n");
    harness::Outcome run = harness::runConverterIn(folder, {});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(harness::readFile(folder + "/CONFIG.CVT").substr(0, 10), ">> Here In");
    EXPECT_NE(run.standardOutput.find("program shut down.\n"), std::string::npos);
}
