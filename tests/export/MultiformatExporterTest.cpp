#include "export/MultiformatExporter.h"
#include "export/MultiformatFileDecoder.h"

#include "export/CompressedAviWriter.h"
#include "export/StandardStampItems.h"
#include "platform/ByteOrder.h"
#include "tests/export/ExportFixtures.h"
#include "tests/export/OfferWhileCompleting.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/RunProcess.h"
#include "tests/support/TempDir.h"

#include <QCoreApplication>
#include <QImage>

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <thread>

using namespace MultiFormatExporter;

namespace {

constexpr int kExportWidth = 352;
constexpr int kExportHeight = 288;

// Pumps this thread's messages until `done` holds or 60 s pass.
template <class Predicate>
bool PumpUntil(Predicate done)
{
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done() && std::chrono::steady_clock::now() < limit)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
}


// What ffprobe says of every packet of the first video stream: one flags field each.
std::vector<std::string> PacketFlags(const std::string& path)
{
    const ProcessResult result = RunProcess("/usr/bin/ffprobe", {"-v", "error", "-select_streams", "v:0",
                                                                 "-show_entries", "packet=flags", "-of", "csv=p=0", path});
    std::vector<std::string> flags;
    std::string line;
    for (char c : result.out) {
        if (c == '\n') {
            flags.push_back(line);
            line.clear();
        } else {
            line += c;
        }
    }
    return flags;
}

std::string StreamField(const std::string& path, const std::string& field)
{
    const ProcessResult result = RunProcess("/usr/bin/ffprobe", {"-v", "error", "-select_streams", "v:0",
                                                                 "-show_entries", "stream=" + field, "-of", "csv=p=0", path});
    std::string value = result.out;
    while (!value.empty() && (value.back() == '\n' || value.back() == '\r'))
        value.pop_back();
    return value;
}

struct ReleaseExporter {
    void operator()(CMultiformatExporter* exporter) const { exporter->Release(); }
};
using ExporterRef = std::unique_ptr<CMultiformatExporter, ReleaseExporter>;

} // namespace

// Receives the exporter's messages on the test thread and keeps what they said.
class CMessageLog {
public:
    CMessageLog()
        : m_target([this](uint32_t message, uintptr_t, intptr_t lParam) -> intptr_t {
              const auto* progress = reinterpret_cast<const CExportProgress*>(lParam);
              ++counts[message];
              last[message] = *progress;
              return 0;
          })
    {
    }
    CMessagePort Port() const { return m_target.Port(); }

    std::map<uint32_t, int> counts;
    std::map<uint32_t, CExportProgress> last;

private:
    CMessageTarget m_target;
};

class MultiformatExporterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_exporter = CMultiformatExporter::Create(kExportWidth, kExportHeight, 25.0, 95, true);
        m_exporter->SetOutputName(m_dir.File("export"));
        m_exporter->SetNotifyWindow(m_log.Port(), 1, 1, 1);
    }
    void TearDown() override
    {
        if (m_exporter != nullptr)
            m_exporter->Release();
    }
    std::unique_ptr<CMultiformatExporterInput> Input(const std::string& path, bool stamp)
    {
        auto input = std::make_unique<CMultiformatExporterInput>();
        input->m_type = CMultiformatExporterInput::TypeOfPath(path);
        input->m_path = path;
        input->m_stamp = stamp ? 1 : 0;
        input->m_tag = 7;
        BitmapStamper::StandardStampOptions options;
        options.stampCamera = options.stampCenter = options.stampDate = options.stampTime = true;
        options.cameraName = "Entrada";
        options.centerName = "Sede";
        options.startTime = COleDateTime(2026, 12, 5, 10, 0, 0);
        input->m_items = BitmapStamper::MakeStandardItems(options, kExportWidth, kExportHeight);
        return input;
    }
    bool Add(const std::string& path, bool stamp = true)
    {
        auto input = Input(path, stamp);
        return m_exporter->AddInput(input);
    }
    bool WaitComplete()
    {
        return PumpUntil([this] { return m_log.counts[WM_EXPORT_COMPLETE] > 0; });
    }
    std::string Output() const { return m_dir.File("export.avi"); }

    // What an export of one input by an exporter of its own said, with delete-sources on.
    struct SingleExport {
        int completions = 0;
        CExportProgress completion;
        uint32_t inputsFailed = 0;
        std::string output;
    };
    SingleExport ExportAlone(const std::string& path, const std::string& outputName, bool allInputsRequired = false)
    {
        CMessageLog log;
        CMultiformatExporter* exporter = CMultiformatExporter::Create(kExportWidth, kExportHeight, 25.0, 95, true);
        exporter->SetOutputName(m_dir.File(outputName));
        exporter->SetDeleteSources(true);
        exporter->SetAllInputsRequired(allInputsRequired);
        exporter->SetNotifyWindow(log.Port(), 1, 1, 1);
        SingleExport result;
        auto input = Input(path, false);
        if (exporter->Start() && exporter->AddInput(input) &&
            PumpUntil([&] { return exporter->InputsHandled() == 1; })) {
            QCoreApplication::processEvents(); // a completion posted before the count was read
            result.completions = log.counts[WM_EXPORT_COMPLETE];
            result.completion = log.last[WM_EXPORT_COMPLETE];
            result.inputsFailed = exporter->InputsFailed();
            result.output = exporter->GetOutputName();
        }
        exporter->Release();
        return result;
    }

    CTempDir m_dir;
    CMessageLog m_log;
    CMultiformatExporter* m_exporter = nullptr;
};

TEST_F(MultiformatExporterTest, MixedInputsMakeOneAviAtTheExportSize)
{
    const std::string avi = m_dir.File("a.avi");
    const std::string mpg = m_dir.File("b.mpg");
    const std::string mp4 = m_dir.File("c.mp4");
    WriteTestAvi(avi, 704, 576, 6);
    WriteFfmpegMpeg2(mpg, 176, 144, 10, "vob");
    WriteTestMp4(mp4, EncodeTestMpeg4(kExportWidth, kExportHeight, 8));

    auto early = Input(avi, true);
    EXPECT_FALSE(m_exporter->AddInput(early)) << "not started";
    EXPECT_TRUE(early) << "a refused input stays the caller's";

    ASSERT_TRUE(m_exporter->Start()) << m_exporter->GetWriterMessage();
    EXPECT_EQ(m_exporter->GetOutputName(), Output()) << "\".avi\" appended";
    EXPECT_EQ(m_exporter->GetCodecName(), "MP42");
    // Queued together: added one by one, the first could complete the export before the
    // next arrives.
    std::vector<std::unique_ptr<CMultiformatExporterInput>> inputs;
    for (const std::string& path : {avi, mpg, mp4})
        inputs.push_back(Input(path, true));
    ASSERT_TRUE(m_exporter->AddInputs(inputs));
    ASSERT_TRUE(WaitComplete());
    EXPECT_EQ(m_log.counts[WM_EXPORT_INPUT_QUEUED], 1);
    EXPECT_EQ(m_log.last[WM_EXPORT_INPUT_QUEUED].argument, 3);
    EXPECT_EQ(m_log.last[WM_EXPORT_COMPLETE].filesQueued, 3u);
    EXPECT_EQ(m_log.last[WM_EXPORT_COMPLETE].filesDone, 3u);
    EXPECT_EQ(m_log.last[WM_EXPORT_COMPLETE].filesFailed, 0u);
    EXPECT_EQ(m_log.counts[WM_EXPORT_INPUT_STARTED], 3);
    EXPECT_GT(m_log.counts[WM_EXPORT_PARSE_PROGRESS], 3);
    EXPECT_EQ(m_log.last[WM_EXPORT_COMPLETE].tag, 7u);

    // The AVI pictures carry their container's rate and are repeated up to 25 a second;
    // MPEG-2 and MPEG-4 pictures have no rate and go once (the MPEG-4 decoder's first
    // picture twice).
    const Bytes aviBytes = ReadBytes(avi);
    CCompressedAviWriter rates;
    rates.SetFrameRate(25.0);
    const double aviRate = static_cast<double>(GetLe32(&aviBytes[12 + 120])) / GetLe32(&aviBytes[12 + 116]);
    uint32_t expected = 10 + 9;
    for (int i = 0; i < 6; ++i)
        expected += rates.RepeatCount(aviRate);
    EXPECT_EQ(m_log.last[WM_EXPORT_FRAMES_WRITTEN].framesWritten, expected);

    EXPECT_EQ(ProbeVideo(Output()), "msmpeg4v2 352 288 " + std::to_string(expected));
    EXPECT_EQ(StreamField(Output(), "codec_tag_string"), "MP42");
    EXPECT_EQ(StreamField(Output(), "r_frame_rate"), "25/1");
    const std::vector<std::string> flags = PacketFlags(Output());
    ASSERT_EQ(flags.size(), expected);
    for (const std::string& flag : flags)
        EXPECT_EQ(flag.substr(0, 1), "K");
    EXPECT_EQ(DecodeErrors(Output()), "");
    for (const std::string& source : {avi, mpg, mp4})
        EXPECT_TRUE(std::filesystem::exists(source)) << "sources are kept unless asked";

    // Finished: a new input needs a new Start; the completion came once.
    EXPECT_FALSE(Add(mpg));
    QCoreApplication::processEvents();
    EXPECT_EQ(m_log.counts[WM_EXPORT_COMPLETE], 1);
}

// Inputs queued together complete once, after the last, however quickly the first ones
// finish; refused as a whole before Start.
TEST_F(MultiformatExporterTest, InputsQueuedTogetherCompleteAfterTheLast)
{
    std::vector<std::unique_ptr<CMultiformatExporterInput>> inputs;
    for (int i = 0; i < 3; ++i) {
        const std::string path = m_dir.File("tiny" + std::to_string(i) + ".avi");
        WriteTestAvi(path, 64, 48, 1);
        inputs.push_back(Input(path, false));
    }
    EXPECT_FALSE(m_exporter->AddInputs(inputs));
    ASSERT_EQ(inputs.size(), 3u) << "refused inputs stay the caller's";
    ASSERT_TRUE(m_exporter->Start());
    ASSERT_TRUE(m_exporter->AddInputs(inputs));
    EXPECT_TRUE(inputs.empty());
    ASSERT_TRUE(WaitComplete());
    EXPECT_TRUE(PumpUntil([this] { return m_exporter->InputsHandled() == 3; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(m_log.counts[WM_EXPORT_COMPLETE], 1);
    EXPECT_EQ(m_log.last[WM_EXPORT_COMPLETE].filesQueued, 3u);
    EXPECT_EQ(m_exporter->InputsFailed(), 0u);
    EXPECT_EQ(ProbeVideo(Output()).substr(0, 18), "msmpeg4v2 352 288 ") << "finished before the completion";
}

TEST_F(MultiformatExporterTest, StampFlagDecidesWhetherPicturesAreStamped)
{
    const std::string mp4 = m_dir.File("grey.mp4");
    WriteTestMp4(mp4, EncodeTestMpeg4(kExportWidth, kExportHeight, 3));
    auto exportOnce = [&](bool stamp, const std::string& name) {
        m_log.counts.clear();
        m_exporter->SetOutputName(m_dir.File(name));
        EXPECT_TRUE(m_exporter->Start());
        EXPECT_TRUE(Add(mp4, stamp));
        EXPECT_TRUE(WaitComplete());
        return FfmpegPictures(m_dir.File(name + ".avi"), kExportWidth, kExportHeight);
    };
    const std::vector<Bytes> plain = exportOnce(false, "plain");
    const std::vector<Bytes> plainAgain = exportOnce(false, "plain2");
    const std::vector<Bytes> stamped = exportOnce(true, "stamped");
    // The first export repeats the decoder's first picture; the same exporter's decoder
    // knows the size afterwards. The last pictures are the same picture in all three.
    ASSERT_EQ(plain.size(), 4u);
    ASSERT_EQ(stamped.size(), 3u);
    // Rows that differ between the plain and the stamped export: the top band (center,
    // date and time) and the bottom band (camera); the middle of the picture is untouched.
    auto rowDiffers = [&](int row) {
        const size_t stride = size_t{kExportWidth} * 4;
        for (size_t x = 0; x < stride; ++x) {
            const int a = plain.back()[row * stride + x];
            const int b = stamped.back()[row * stride + x];
            if (std::abs(a - b) > 24)
                return true;
        }
        return false;
    };
    EXPECT_EQ(plain.back(), plainAgain.back()) << "an unstamped export is the same every time";
    EXPECT_TRUE(rowDiffers(6));
    EXPECT_TRUE(rowDiffers(kExportHeight - 8));
    for (int row = 60; row < kExportHeight - 60; ++row)
        ASSERT_FALSE(rowDiffers(row)) << row;
}

// Writing fails as on a full disk: the export completes with the writer's error, leaves no
// output under its name and keeps every source, which holds the only copy of the pictures.
TEST_F(MultiformatExporterTest, AFullDiskKeepsTheSourcesAndLeavesNoOutput)
{
    const std::string source = m_dir.File("a.mpg");
    WriteFfmpegMpeg2(source, kExportWidth, kExportHeight, 50, "vob");
    const std::string earlier = m_dir.Write("export.avi", "an earlier export");
    m_exporter->SetDeleteSources(true);
    {
        CFileSizeLimit limit(20000);
        ASSERT_TRUE(m_exporter->Start());
        ASSERT_TRUE(Add(source));
        ASSERT_TRUE(WaitComplete());
    }
    EXPECT_NE(m_log.last[WM_EXPORT_COMPLETE].writerError, 0);
    EXPECT_EQ(m_exporter->GetWriterError(), m_log.last[WM_EXPORT_COMPLETE].writerError);
    EXPECT_TRUE(std::filesystem::exists(source)) << "the source of a failed export is kept";
    EXPECT_TRUE(ReadWholeFile(earlier) == "an earlier export") << "the earlier output stays whole";
    EXPECT_EQ(FilesIn(m_dir.Path()), (std::vector<std::string>{"a.mpg", "export.avi"})) << "no temporary file left";
}

TEST_F(MultiformatExporterTest, AnExportEndedBeforeItsCompletionLeavesNoOutput)
{
    const std::string longFile = m_dir.File("long.mpg");
    WriteFfmpegMpeg2(longFile, kExportWidth, kExportHeight, 1500, "vob");
    m_exporter->SetDeleteSources(true);
    ASSERT_TRUE(m_exporter->Start());
    ASSERT_TRUE(Add(longFile));
    ASSERT_TRUE(PumpUntil([this] { return m_log.counts[WM_EXPORT_FRAMES_WRITTEN] > 0; }));
    m_exporter->Release(); // as a task dropped part way releases its exporter
    m_exporter = nullptr;
    EXPECT_EQ(FilesIn(m_dir.Path()), std::vector<std::string>{"long.mpg"})
        << "no output, no temporary file; the pictures are in no complete output, so the source stays";
}

// Each completed run's output gets its name as keep-existing says, and the completion record
// and GetPublishedName tell which; the name asked for stays what GetOutputName gives.
TEST_F(MultiformatExporterTest, KeepExistingDecidesTheNameOfEachCompletedOutput)
{
    const struct {
        bool keep;
        std::vector<std::string> published; // of two runs in a row
    } cases[] = {
        {false, {"export.avi", "export.avi"}},
        {true, {"export_(001).avi", "export_(002).avi"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keep ? "keep existing" : "replace");
        CTempDir dir;
        const std::string earlier = dir.Write("export.avi", "an earlier export");
        const std::string source = dir.File("a.mpg");
        WriteFfmpegMpeg2(source, 176, 144, 3, "vob");
        CMessageLog log;
        ExporterRef exporter(CMultiformatExporter::Create(kExportWidth, kExportHeight, 25.0, 95, false));
        exporter->SetOutputName(dir.File("export"));
        exporter->SetKeepExisting(c.keep);
        exporter->SetNotifyWindow(log.Port(), 1, 1, 1);
        for (int run = 0; run < 2; ++run) {
            ASSERT_TRUE(exporter->Start()) << exporter->GetWriterMessage();
            EXPECT_EQ(exporter->GetPublishedName(), "") << "no name before the run completes";
            auto input = Input(source, false);
            ASSERT_TRUE(exporter->AddInput(input));
            ASSERT_TRUE(PumpUntil([&] { return log.counts[WM_EXPORT_COMPLETE] == run + 1; }));
            const std::string published = dir.File(c.published[run]);
            const CExportProgress& completion = log.last[WM_EXPORT_COMPLETE];
            EXPECT_EQ(completion.writerError, 0);
            EXPECT_EQ(completion.outputName, published);
            EXPECT_EQ(exporter->GetPublishedName(), published);
            EXPECT_EQ(exporter->GetOutputName(), dir.File("export.avi"));
            EXPECT_EQ(ProbeVideo(published), "msmpeg4v2 352 288 3");
        }
        exporter.reset();
        std::set<std::string> expected = {"a.mpg", "export.avi"};
        expected.insert(c.published.begin(), c.published.end());
        EXPECT_EQ(FilesIn(dir.Path()), std::vector<std::string>(expected.begin(), expected.end()));
        if (c.keep) {
            EXPECT_EQ(ReadWholeFile(earlier), "an earlier export") << "untouched byte for byte";
        }
    }
}

// Two exporters of one output name (two tasks of one file name), both started before either
// has an input: each writes a file of its own, and both outputs are kept whole.
TEST_F(MultiformatExporterTest, TwoExportersOfOneNameAtOnceKeepBothOutputs)
{
    const std::array<int, 2> frames = {3, 5};
    std::array<CMessageLog, 2> logs;
    std::array<ExporterRef, 2> exporters;
    for (size_t i = 0; i < 2; ++i) {
        exporters[i].reset(CMultiformatExporter::Create(kExportWidth, kExportHeight, 25.0, 95, false));
        exporters[i]->SetOutputName(m_dir.File("shared"));
        exporters[i]->SetKeepExisting(true);
        exporters[i]->SetNotifyWindow(logs[i].Port(), 1, 1, 1);
        ASSERT_TRUE(exporters[i]->Start()) << exporters[i]->GetWriterMessage();
    }
    for (size_t i = 0; i < 2; ++i) {
        const std::string source = m_dir.File("in" + std::to_string(i) + ".mpg");
        WriteFfmpegMpeg2(source, 176, 144, frames[i], "vob");
        auto input = Input(source, false);
        ASSERT_TRUE(exporters[i]->AddInput(input));
    }
    ASSERT_TRUE(PumpUntil([&] { return logs[0].counts[WM_EXPORT_COMPLETE] == 1 && logs[1].counts[WM_EXPORT_COMPLETE] == 1; }));
    std::set<std::string> names;
    for (size_t i = 0; i < 2; ++i) {
        const CExportProgress& completion = logs[i].last[WM_EXPORT_COMPLETE];
        EXPECT_EQ(completion.writerError, 0) << i;
        EXPECT_EQ(ProbeVideo(completion.outputName), "msmpeg4v2 352 288 " + std::to_string(frames[i])) << i;
        EXPECT_EQ(DecodeErrors(completion.outputName), "") << i;
        names.insert(completion.outputName);
    }
    EXPECT_EQ(names, (std::set<std::string>{m_dir.File("shared.avi"), m_dir.File("shared_(001).avi")}));
    EXPECT_EQ(FilesIn(m_dir.Path()), (std::vector<std::string>{"in0.mpg", "in1.mpg", "shared.avi", "shared_(001).avi"}));
}

// A run keeping what exists that ends before its completion takes no name at all.
TEST_F(MultiformatExporterTest, AnUnfinishedRunKeepingExistingLeavesOnlyTheEarlierFile)
{
    const std::string earlier = m_dir.Write("export.avi", "an earlier export");
    const std::string longFile = m_dir.File("long.mpg");
    WriteFfmpegMpeg2(longFile, kExportWidth, kExportHeight, 600, "vob");
    m_exporter->SetKeepExisting(true);
    ASSERT_TRUE(m_exporter->Start());
    ASSERT_TRUE(Add(longFile, false));
    ASSERT_TRUE(PumpUntil([this] { return m_log.counts[WM_EXPORT_FRAMES_WRITTEN] > 0; }));
    m_exporter->Finish();
    QCoreApplication::processEvents();
    EXPECT_EQ(m_log.counts[WM_EXPORT_COMPLETE], 0);
    EXPECT_EQ(m_exporter->GetPublishedName(), "");
    EXPECT_EQ(FilesIn(m_dir.Path()), (std::vector<std::string>{"export.avi", "long.mpg"}));
    EXPECT_EQ(ReadWholeFile(earlier), "an earlier export");
}

TEST_F(MultiformatExporterTest, CancelStopsALongFileAndDiscardsTheQueue)
{
    const std::string longFile = m_dir.File("long.mpg");
    const std::string queued = m_dir.File("queued.mpg");
    WriteFfmpegMpeg2(longFile, kExportWidth, kExportHeight, 1500, "vob");
    WriteFfmpegMpeg2(queued, 176, 144, 5, "vob");
    m_exporter->SetDeleteSources(true);
    ASSERT_TRUE(m_exporter->Start());
    ASSERT_TRUE(Add(longFile));
    ASSERT_TRUE(Add(queued));
    ASSERT_TRUE(PumpUntil([this] { return m_log.counts[WM_EXPORT_FRAMES_WRITTEN] > 0; }));
    m_exporter->Cancel();
    EXPECT_EQ(m_exporter->InputsHandled(), 2u) << "the current input ended and the queued one was discarded";
    QCoreApplication::processEvents();
    EXPECT_LT(m_log.last[WM_EXPORT_FRAMES_WRITTEN].framesWritten, 1500u) << "the long file stopped early";
    EXPECT_EQ(m_log.counts[WM_EXPORT_COMPLETE], 0);
    EXPECT_TRUE(std::filesystem::exists(longFile)) << "kept until the output holding its pictures is complete";
    EXPECT_FALSE(std::filesystem::exists(queued)) << "deleted when discarded";

    // Still started: the next input goes into the same output.
    const std::string next = m_dir.File("next.mpg");
    WriteFfmpegMpeg2(next, 176, 144, 5, "vob");
    EXPECT_TRUE(Add(next));
    EXPECT_TRUE(PumpUntil([this] { return m_log.counts[WM_EXPORT_COMPLETE] == 1; }));
    EXPECT_TRUE(std::filesystem::exists(longFile)) << "stopped part way: the output lacks most of it";
    EXPECT_FALSE(std::filesystem::exists(next)) << "read to its end, and its output is complete";
}

// Finish ends a run part way; the next Start opens another output. Neither the input under
// way nor the one queued behind it belongs in the new output, and their files stay.
TEST_F(MultiformatExporterTest, FinishThenStartKeepsTheOldInputsOutOfTheNewOutput)
{
    const std::string longFile = m_dir.File("long.mpg");
    const std::string queued = m_dir.File("queued.mpg");
    const std::string next = m_dir.File("next.mpg");
    WriteFfmpegMpeg2(longFile, kExportWidth, kExportHeight, 600, "vob");
    WriteFfmpegMpeg2(queued, kExportWidth, kExportHeight, 5, "vob");
    WriteFfmpegMpeg2(next, kExportWidth, kExportHeight, 5, "vob");
    m_exporter->SetDeleteSources(true);
    ASSERT_TRUE(m_exporter->Start());
    ASSERT_TRUE(Add(longFile, false));
    ASSERT_TRUE(Add(queued, false));
    ASSERT_TRUE(PumpUntil([this] { return m_log.counts[WM_EXPORT_FRAMES_WRITTEN] > 0; }));
    m_exporter->Finish();
    m_exporter->SetOutputName(m_dir.File("second"));
    ASSERT_TRUE(m_exporter->Start());
    ASSERT_TRUE(Add(next, false));
    ASSERT_TRUE(WaitComplete());
    QCoreApplication::processEvents();
    EXPECT_EQ(m_log.last[WM_EXPORT_COMPLETE].filesQueued, 1u);
    EXPECT_EQ(m_log.last[WM_EXPORT_COMPLETE].framesWritten, 5u);
    EXPECT_EQ(ProbeVideo(m_dir.File("second.avi")), "msmpeg4v2 352 288 5");
    EXPECT_FALSE(std::filesystem::exists(Output())) << "the run ended part way left no output";
    EXPECT_TRUE(std::filesystem::exists(longFile));
    EXPECT_TRUE(std::filesystem::exists(queued));
    EXPECT_FALSE(std::filesystem::exists(next));
}

namespace {

// Inputs of one MPEG-2 picture at the export size, each a few milliseconds of work for the
// worker; offers paced over a few milliseconds keep meeting the worker's completion.
class CExporterHarness {
public:
    using InputMaker = std::function<std::unique_ptr<CMultiformatExporterInput>(const std::string&)>;

    CExporterHarness(CMultiformatExporter& exporter, CMessageLog& log, const CTempDir& dir, InputMaker makeInput)
        : m_exporter(exporter), m_log(log), m_dir(dir), m_makeInput(std::move(makeInput))
    {
        m_picture = m_dir.File("picture.mpg");
        WriteFfmpegMpeg2(m_picture, kExportWidth, kExportHeight, 1, "vob");
        m_exporter.SetDeleteSources(true);
    }
    bool Start(int round)
    {
        m_output = m_dir.File("run" + std::to_string(round));
        m_exporter.SetOutputName(m_output);
        m_accepted.clear();
        m_refused.clear();
        return m_exporter.Start();
    }
    void Pace(int round, int index)
    {
        std::this_thread::sleep_for(std::chrono::microseconds(((round * 7 + index * 3) % 13) * 400));
    }
    bool Offer(int round, int index)
    {
        const std::string path = m_dir.File("in" + std::to_string(round) + "-" + std::to_string(index) + ".mpg");
        std::filesystem::copy_file(m_picture, path);
        auto input = m_makeInput(path);
        if (m_exporter.AddInput(input)) {
            m_accepted.push_back(path);
            return true;
        }
        EXPECT_NE(input, nullptr) << "a refused input is left with the caller";
        m_refused.push_back(path);
        return false;
    }
    bool WaitHandled(uint32_t total)
    {
        return PumpUntil([&] { return m_exporter.InputsHandled() >= total; });
    }
    bool WaitCompletions(int count)
    {
        return PumpUntil([&] { return m_log.counts[WM_EXPORT_COMPLETE] >= count; });
    }
    int Completions()
    {
        QCoreApplication::processEvents();
        return m_log.counts[WM_EXPORT_COMPLETE];
    }
    void CheckRound(int, int accepted)
    {
        const CExportProgress& completion = m_log.last[WM_EXPORT_COMPLETE];
        EXPECT_EQ(completion.filesQueued, static_cast<uint32_t>(accepted));
        EXPECT_EQ(completion.filesFailed, 0u);
        EXPECT_EQ(completion.framesWritten, static_cast<uint64_t>(accepted)) << "one picture an input";
        EXPECT_EQ(ProbeVideo(m_output + ".avi"), "msmpeg4v2 352 288 " + std::to_string(accepted))
            << "every accepted input's picture is in the output";
        for (const std::string& path : m_accepted)
            EXPECT_FALSE(std::filesystem::exists(path)) << path << ": exported, then deleted";
        for (const std::string& path : m_refused)
            EXPECT_TRUE(std::filesystem::exists(path)) << path << ": refused, so kept";
    }

private:
    CMultiformatExporter& m_exporter;
    CMessageLog& m_log;
    const CTempDir& m_dir;
    InputMaker m_makeInput;
    std::string m_picture;
    std::string m_output;
    std::vector<std::string> m_accepted;
    std::vector<std::string> m_refused;
};

} // namespace

// Inputs added one by one while the worker finishes the last one queued are either
// exported within the run or refused and kept; each run completes exactly once.
TEST_F(MultiformatExporterTest, InputsAddedWhileTheExportCompletes)
{
    CExporterHarness harness(*m_exporter, m_log, m_dir, [this](const std::string& path) { return Input(path, false); });
    OfferWhileCompleting(harness, 80, 5, std::chrono::seconds(120));
}

// A file damaged part way through ends alike whatever its container: the pictures before
// the damage are exported (those a decoder still held included), the input counts as
// failed and its file is kept, and the export completes with a record that says so.
TEST_F(MultiformatExporterTest, DamagedInputFailsAlikeInEveryContainer)
{
    const struct {
        const char* name;
        // Writes the damaged file and an intact one of what comes before the damage.
        std::function<void(const std::string& damaged, const std::string& intact)> make;
    } cases[] = {
        {"avi cut in the middle of its fourth picture",
         [](const std::string& damaged, const std::string& intact) {
             WriteTestAvi(damaged, kExportWidth, kExportHeight, 6);
             Bytes avi = ReadBytes(damaged);
             size_t chunk = 240; // the first chunk header
             for (int i = 0; i < 3; ++i)
                 chunk += 8 + GetLe32(&avi[chunk + 4]);
             Bytes cut(avi.begin(), avi.begin() + static_cast<ptrdiff_t>(chunk + 8 + GetLe32(&avi[chunk + 4]) / 2));
             WriteBytes(damaged, cut);
             // Intact up to there: the walk ends quietly at a chunk that holds no picture.
             std::copy_n("JUNK", 4, avi.begin() + static_cast<ptrdiff_t>(chunk));
             WriteBytes(intact, avi);
         }},
        {"mp4 whose sixth sample runs past its mdat",
         [](const std::string& damaged, const std::string& intact) {
             Mpeg4Stream stream = EncodeTestMpeg4(kExportWidth, kExportHeight, 8);
             WriteTestMp4(damaged, stream);
             stream.packets.resize(5);
             stream.keys.resize(5);
             WriteTestMp4(intact, stream);
             Bytes mp4 = ReadBytes(damaged);
             PutBe32(&mp4[BoxAt(mp4, "stsz") + 20 + 5 * 4], 1024 * 1024);
             WriteBytes(damaged, mp4);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string extension = std::string(c.name).substr(0, 3);
        const std::string damaged = m_dir.File("damaged." + extension);
        const std::string intact = m_dir.File("intact." + extension);
        c.make(damaged, intact);
        const SingleExport reference = ExportAlone(intact, "intact-out");
        ASSERT_EQ(reference.completions, 1);
        ASSERT_EQ(reference.completion.filesFailed, 0u);
        ASSERT_GT(reference.completion.framesWritten, 0u);

        const SingleExport result = ExportAlone(damaged, "damaged-out");
        EXPECT_EQ(result.completions, 1) << "the export completes once";
        EXPECT_EQ(result.completion.filesQueued, 1u);
        EXPECT_EQ(result.completion.filesDone, 1u);
        EXPECT_EQ(result.completion.filesFailed, 1u) << "the completion tells of the failed input";
        EXPECT_EQ(result.inputsFailed, 1u);
        EXPECT_TRUE(std::filesystem::exists(damaged)) << "a damaged input is kept";
        EXPECT_EQ(result.completion.framesWritten, reference.completion.framesWritten)
            << "what came before the damage is exported";
        EXPECT_EQ(ProbeVideo(result.output), "msmpeg4v2 352 288 " + std::to_string(result.completion.framesWritten));

        // A caller for whom every input counts gets no output that lacks one.
        const SingleExport strict = ExportAlone(damaged, "strict-out", true);
        EXPECT_EQ(strict.completions, 1);
        EXPECT_EQ(strict.completion.filesFailed, 1u);
        EXPECT_FALSE(std::filesystem::exists(m_dir.File("strict-out.avi"))) << "no partial output under its name";
        EXPECT_FALSE(std::filesystem::exists(m_dir.File("strict-out.avi.manifest.json")));
        EXPECT_TRUE(std::filesystem::exists(damaged)) << "a damaged input is kept";
    }
}

// The center item without a name and without picture text (MPEG-2 pictures carry none)
// still draws its full-width top box, which the date and time, drawn with a shadow only,
// sit on.
TEST_F(MultiformatExporterTest, TopBoxWithoutCenterNameOnMpeg2Pictures)
{
    const std::string mpg = m_dir.File("black.mpg");
    WriteFfmpegMpeg2(mpg, kExportWidth, kExportHeight, 3, "vob", 48, "color=c=black");
    auto input = Input(mpg, true);
    BitmapStamper::StandardStampOptions options;
    options.stampCenter = options.stampDate = options.stampTime = true;
    options.startTime = COleDateTime(2026, 12, 5, 10, 0, 0);
    input->m_items = BitmapStamper::MakeStandardItems(options, kExportWidth, kExportHeight);
    ASSERT_TRUE(m_exporter->Start());
    ASSERT_TRUE(m_exporter->AddInput(input));
    ASSERT_TRUE(WaitComplete());
    const std::vector<Bytes> pictures = FfmpegPictures(Output(), kExportWidth, kExportHeight);
    ASSERT_EQ(pictures.size(), 3u);
    const Bytes& picture = pictures.back();

    QImage image(picture.data(), kExportWidth, kExportHeight, kExportWidth * 4, QImage::Format_RGB32);
    ASSERT_TRUE(image.save(QString::fromStdString(m_dir.File("stamped.png")), "PNG"));
    if (const char* keep = std::getenv("EXPORT_TEST_KEEP_PNG"))
        image.save(QString::fromLocal8Bit(keep), "PNG");

    // Mean blue, green and red of a region.
    auto mean = [&](int left, int top, int width, int height) {
        std::array<double, 3> sum{};
        for (int y = top; y < top + height; ++y)
            for (int x = left; x < left + width; ++x)
                for (size_t c = 0; c < 3; ++c)
                    sum[c] += picture[(static_cast<size_t>(y) * kExportWidth + x) * 4 + c];
        for (double& channel : sum)
            channel /= width * height;
        return sum;
    };
    // The box colour 0xBE8CA0B4 at alpha 190 over black: blue 134, green 119, red 104.
    const std::array<double, 3> boxOverBlack = {134, 119, 104};
    const int half = kExportWidth / 2;
    for (const auto& [left, what] : {std::pair{4, "left of the top band"}, std::pair{half + 4, "behind the date"}}) {
        const std::array<double, 3> band = mean(left, 3, 30, 6);
        for (size_t c = 0; c < 3; ++c)
            EXPECT_NEAR(band[c], boxOverBlack[c], 12.0) << what << ", channel " << c;
    }
    const std::array<double, 3> below = mean(4, 40, kExportWidth - 8, 40);
    for (double channel : below)
        EXPECT_LT(channel, 24.0) << "the picture below the band is untouched";
    int white = 0;
    for (int y = 0; y < 16; ++y)
        for (int x = half; x < kExportWidth; ++x)
            white += picture[(static_cast<size_t>(y) * kExportWidth + x) * 4 + 1] > 200 ? 1 : 0;
    EXPECT_GT(white, 20) << "the date and time";
}

// With no center name the center item shows each picture's own text (the recorder's text
// of an AVI frame).
TEST(MultiformatFileDecoderTest, EmptyCenterNameShowsThePictureText)
{
    CTempDir dir;
    const std::string avi = dir.File("cam.avi");
    WriteTestAvi(avi, 96, 64, 2, {"Puerta norte"});
    CMultiformatFileDecoder decoder(nullptr, nullptr, 96, 64);
    BitmapStamper::StandardStampOptions options;
    options.stampCenter = true;
    auto items = BitmapStamper::MakeStandardItems(options, 96, 64);
    ASSERT_TRUE(decoder.Stamper().AddItems(items, true));
    decoder.SetStamping(true);
    ASSERT_TRUE(decoder.Decode(XPegVideoFile::kStreamJpeg, XPegVideoFile::kFormatBgrx32, avi));
    ASSERT_EQ(decoder.Stamper().ItemCount(), 1u);
    EXPECT_EQ(decoder.Stamper().ItemText(*decoder.Stamper().ItemAt(0)), "Puerta norte");
}

// Every decoded picture reaches the frame sink or is reported lost: a picture that cannot
// be brought to the export size is counted, so the exporter's counts agree with its file.
TEST(MultiformatFileDecoderTest, PictureThatCannotBeScaledIsCounted)
{
    class CCountingSink final : public XPegVideoFile::IXpegDecoderNotify {
    public:
        int32_t OnFrameDecoded(int, std::unique_ptr<XPegVideoFile::CXpegVideoFrame> frame) override
        {
            decoded += frame ? 1 : 0;
            return 0;
        }
        void OnFrameFailed(int) override { ++failed; }
        int decoded = 0;
        int failed = 0;
    };
    CTempDir dir;
    const std::string avi = dir.File("cam.avi");
    WriteTestAvi(avi, 96, 64, 3);
    const struct {
        int width;
        int height;
        int decoded;
        int failed;
    } cases[] = {{96, 64, 3, 0}, {48, 32, 3, 0}, {20000, 20000, 0, 3}}; // the last too large to make
    for (const auto& c : cases) {
        CCountingSink sink;
        CMultiformatFileDecoder decoder(nullptr, &sink, c.width, c.height);
        ASSERT_TRUE(decoder.Decode(XPegVideoFile::kStreamJpeg, XPegVideoFile::kFormatBgrx32, avi));
        EXPECT_EQ(sink.decoded, c.decoded) << c.width << "x" << c.height;
        EXPECT_EQ(sink.failed, c.failed) << c.width << "x" << c.height;
    }
}

namespace {

// Keeps the facts it is given and writes them back as a short text.
class CFactsRecorder : public MultiFormatExporter::IExportManifest {
public:
    std::string Suffix() const override { return ".manifest.json"; }
    std::string Text(const MultiFormatExporter::ExportFacts& facts) const override
    {
        std::lock_guard lock(m_mutex);
        m_facts = facts;
        return facts.output.name + " " + facts.output.sha256;
    }
    MultiFormatExporter::ExportFacts Facts() const
    {
        std::lock_guard lock(m_mutex);
        return m_facts;
    }

private:
    mutable std::mutex m_mutex;
    mutable MultiFormatExporter::ExportFacts m_facts;
};

std::string Sha256sum(const std::string& path)
{
    const ProcessResult result = RunProcess("/usr/bin/sha256sum", {path});
    return result.out.substr(0, result.out.find(' '));
}

} // namespace

// With a manifest set, each input is digested before delete-sources takes it and the
// output once finished: the digests are sha256sum's, the counts and the recorders' picture
// times those of the files, and the manifest lies beside the output when it completes.
TEST_F(MultiformatExporterTest, AManifestRecordsEveryInputAndTheOutputAsTheyAre)
{
    struct Source {
        std::string path;
        int frames;
        std::string sha256;
    };
    std::vector<Source> sources = {{m_dir.File("1001.avi"), 60, ""}, {m_dir.File("1002.avi"), 7, ""}};
    std::vector<std::unique_ptr<CMultiformatExporterInput>> inputs;
    for (Source& source : sources) {
        WriteTestAvi(source.path, 64, 48, source.frames);
        source.sha256 = Sha256sum(source.path);
        inputs.push_back(Input(source.path, false));
    }
    const auto manifest = std::make_shared<CFactsRecorder>();
    m_exporter->SetDeleteSources(true);
    ASSERT_TRUE(m_exporter->Start());
    m_exporter->SetManifest(manifest);
    ASSERT_TRUE(m_exporter->AddInputs(inputs));
    ASSERT_TRUE(WaitComplete());
    QCoreApplication::processEvents();
    ASSERT_EQ(m_log.last[WM_EXPORT_COMPLETE].writerError, 0);

    const MultiFormatExporter::ExportFacts facts = manifest->Facts();
    // The test files' pictures are stamped 2007-03-05 08:00:00 plus one second per 25.
    constexpr int64_t kEight = 1173081600;
    ASSERT_EQ(facts.inputs.size(), sources.size());
    for (size_t i = 0; i < sources.size(); ++i) {
        SCOPED_TRACE(sources[i].path);
        EXPECT_EQ(facts.inputs[i].path, sources[i].path);
        EXPECT_EQ(facts.inputs[i].sha256, sources[i].sha256);
        EXPECT_EQ(facts.inputs[i].pictures, static_cast<uint64_t>(sources[i].frames));
        EXPECT_EQ(facts.inputs[i].firstTime, kEight);
        EXPECT_EQ(facts.inputs[i].lastTime, kEight + (sources[i].frames - 1) / 25);
        EXPECT_TRUE(facts.inputs[i].gaps.empty());
        EXPECT_FALSE(std::filesystem::exists(sources[i].path)) << "deleted once the output was complete";
    }
    EXPECT_EQ(facts.output.name, "export.avi");
    EXPECT_EQ(facts.output.sha256, Sha256sum(Output()));
    EXPECT_EQ(facts.output.bytes, std::filesystem::file_size(Output()));
    // AVI frames, repeats of slower sources included, as ffprobe counts them.
    EXPECT_EQ("msmpeg4v2 352 288 " + std::to_string(facts.output.pictures), ProbeVideo(Output()));
    EXPECT_EQ(facts.output.codec, "MP42");
    EXPECT_EQ(ReadWholeFile(Output() + ".manifest.json"), "export.avi " + Sha256sum(Output()));
    EXPECT_EQ(FilesIn(m_dir.Path()), (std::vector<std::string>{"export.avi", "export.avi.manifest.json"}));
}
