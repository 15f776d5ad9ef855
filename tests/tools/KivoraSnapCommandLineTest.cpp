// kivora-snap's command line: what it accepts, and the mistakes it names.
#include "tools/kivora-snap/SnapCommandLine.h"

#include <gtest/gtest.h>

namespace {

using Command = SnapOptions::Command;
using Kind = SnapOptions::RawKind;

// The first parse sets every fetch option at once. The second shows the defaults that fill
// whatever is left out: port 80, period 1000 ms, count 1 and timeout 60 s. It reuses the same
// options object, so the parse must reset those fields rather than keep 8080, 5 and 9 from the
// first call.
TEST(KivoraSnapCommandLine, AcceptedForms)
{
    SnapOptions options;
    std::string error;
    ASSERT_TRUE(ParseSnapCommandLine({"fetch", "--host", "127.0.0.1", "--port", "8080", "--user", "op", "--password",
                                      "x", "--camera", "3", "--period", "0", "--count", "5", "--timeout", "9", "--out",
                                      "/tmp/cam"},
                                     options, error))
        << error;
    EXPECT_EQ(options.command, Command::Fetch);
    EXPECT_EQ(options.host, "127.0.0.1");
    EXPECT_EQ(options.port, 8080);
    EXPECT_EQ(options.user, "op");
    EXPECT_EQ(options.password, "x");
    EXPECT_EQ(options.camera, 3u);
    // A period of 0 is accepted, unlike a count of 0, which the mistakes test refuses.
    EXPECT_EQ(options.periodMs, 0);
    EXPECT_EQ(options.count, 5u);
    EXPECT_EQ(options.timeoutSeconds, 9u);
    EXPECT_EQ(options.out, "/tmp/cam");

    ASSERT_TRUE(ParseSnapCommandLine({"fetch", "--host", "h", "--camera", "0", "--out", "p"}, options, error)) << error;
    EXPECT_EQ(options.port, 80);
    EXPECT_EQ(options.periodMs, 1000);
    EXPECT_EQ(options.count, 1u);
    EXPECT_EQ(options.timeoutSeconds, 60u);

    // decode takes its FILE as a positional argument, and --as names how the raw bytes are to be
    // read. --config is accepted here with mpeg4, while the mistakes test refuses it with jpeg.
    ASSERT_TRUE(ParseSnapCommandLine({"decode", "frame.bin", "--as", "mpeg4", "--config", "vol.bin", "--out", "f.png"},
                                     options, error))
        << error;
    EXPECT_EQ(options.command, Command::Decode);
    EXPECT_EQ(options.file, "frame.bin");
    EXPECT_EQ(options.as, Kind::Mpeg4);
    EXPECT_EQ(options.configFile, "vol.bin");

    // The positional FILE may come after the options. Leaving --as out sets the kind back to None,
    // even though the previous parse into this object set Mpeg4.
    ASSERT_TRUE(ParseSnapCommandLine({"decode", "--out", "f.png", "rec.avi"}, options, error)) << error;
    EXPECT_EQ(options.as, Kind::None);
    // register and unregister take no options; the mistakes test refuses --out for register.
    ASSERT_TRUE(ParseSnapCommandLine({"register"}, options, error));
    EXPECT_EQ(options.command, Command::Register);
    ASSERT_TRUE(ParseSnapCommandLine({"unregister"}, options, error));
    EXPECT_EQ(options.command, Command::Unregister);
}

// Each case is parsed into fresh options. The check is that parsing fails and that the error
// contains the named phrase, not that it equals it, so the wording around the phrase may change.
TEST(KivoraSnapCommandLine, MistakesAreNamed)
{
    struct Case {
        std::vector<std::string> args;
        std::string said;
    } const cases[] = {
        {{}, "no command"},
        {{"snap"}, "unknown command 'snap'"},
        {{"fetch", "--camera", "1", "--out", "p"}, "needs --host"},
        {{"fetch", "--host", "h", "--out", "p"}, "needs --camera"},
        {{"fetch", "--host", "h", "--camera", "1"}, "needs --out"},
        {{"fetch", "--host", "h", "--camera", "256", "--out", "p"}, "bad value for --camera"},
        {{"fetch", "--host", "h", "--camera", "1", "--port", "0", "--out", "p"}, "bad value for --port"},
        {{"fetch", "--host", "h", "--camera", "1", "--port", "65536", "--out", "p"}, "bad value for --port"},
        {{"fetch", "--host", "h", "--camera", "1", "--count", "0", "--out", "p"}, "bad value for --count"},
        {{"fetch", "--host", "h", "--camera", "1", "--period", "-1", "--out", "p"}, "bad value for --period"},
        {{"fetch", "--host", "h", "--camera", "x1", "--out", "p"}, "bad value for --camera"},
        {{"fetch", "--host", "h", "--camera", "1", "--out", "p", "--password", "a", "--password-file", "f"},
         "exclude each other"},
        {{"fetch", "--host"}, "--host needs a value"},
        {{"fetch", "--host", "h", "--camera", "1", "--out", "p", "--as", "jpeg"}, "unknown option --as"},
        {{"decode", "--out", "f.png"}, "needs a FILE"},
        {{"decode", "a.jpg"}, "needs --out"},
        {{"decode", "a.jpg", "b.jpg", "--out", "f.png"}, "unexpected argument 'b.jpg'"},
        {{"decode", "a.bin", "--as", "h264", "--out", "f.png"}, "bad value for --as"},
        {{"decode", "a.bin", "--as", "jpeg", "--config", "c", "--out", "f.png"}, "--config goes with --as mpeg4"},
        {{"decode", "a.jpg", "--host", "h", "--out", "f.png"}, "unknown option --host"},
        {{"register", "--out", "x"}, "unknown option --out"},
    };
    // Fetch options are refused after decode and decode options after fetch, so each command has
    // its own set of accepted options.
    for (const Case& c : cases) {
        SnapOptions options;
        std::string error;
        // Printing the arguments with PrintToString shows which case failed, since the cases have
        // no names.
        EXPECT_FALSE(ParseSnapCommandLine(c.args, options, error)) << ::testing::PrintToString(c.args);
        EXPECT_NE(error.find(c.said), std::string::npos) << ::testing::PrintToString(c.args) << ": " << error;
    }
}

} // namespace
