#include "zulshared/commandline.h"

#include <gtest/gtest.h>

namespace {

struct CommandLineCase {
  const wchar_t* commandLine;
  CommandLineArgs expected;
};

class CommandLineTest : public ::testing::TestWithParam<CommandLineCase> {};

TEST_P(CommandLineTest, ParsesKeysAndValues) {
  EXPECT_EQ(ParseCommandLine(GetParam().commandLine), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CommandLineTest,
    ::testing::Values(
        CommandLineCase{L"C:\\setup.exe", {{L"C:\\setup.exe", L""}}},
        // A program path with a blank splits like any token.
        CommandLineCase{L"\"C:\\a b\\setup.exe\" /InstallListenWnd 4242 /InstallSlience true",
                        {{L"\"C:\\a", L"b\\setup.exe\""}, {L"InstallListenWnd", L"4242"},
                         {L"InstallSlience", L"true"}}},
        // Quotes around a value go; a "/" inside one cuts it.
        CommandLineCase{L"x.exe /Path \"C:\\dir\" /Url http://host/a",
                        {{L"x.exe", L""}, {L"Path", L"C:\\dir"}, {L"Url", L"http:"}, {L"host", L""},
                         {L"a", L""}}},
        // Runs of slashes make no empty tokens; a repeated key keeps the last value.
        CommandLineCase{L"x.exe ///InstallSlience TRUE//InstallSlience true",
                        {{L"x.exe", L""}, {L"InstallSlience", L"true"}}},
        // Blanks and control characters around a value are trimmed; a lone quote stays.
        CommandLineCase{L"x.exe /Key \t \"  /Other  \x01value\x02 ",
                        {{L"x.exe", L""}, {L"Key", L"\""}, {L"Other", L"value"}}},
        CommandLineCase{L"x.exe /Empty \"\"", {{L"x.exe", L""}, {L"Empty", L""}}}));

}  // namespace
