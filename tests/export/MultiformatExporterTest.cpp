#include "export/MultiformatExporter.h"
#include "export/MultiformatFileDecoder.h"

#include "export/CompressedAviWriter.h"
#include "export/StandardStampItems.h"
#include "platform/ByteOrder.h"
#include "tests/export/ExportFixtures.h"
#include "tests/support/RunProcess.h"
#include "tests/support/TempDir.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>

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
    ASSERT_TRUE(Add(avi));
    ASSERT_TRUE(Add(mpg));
    ASSERT_TRUE(Add(mp4));
    ASSERT_TRUE(WaitComplete());
    EXPECT_EQ(m_log.counts[WM_EXPORT_INPUT_QUEUED], 3);
    EXPECT_EQ(m_log.last[WM_EXPORT_INPUT_QUEUED].argument, 3);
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
    EXPECT_FALSE(std::filesystem::exists(longFile)) << "deleted once processed";
    EXPECT_FALSE(std::filesystem::exists(queued)) << "deleted when discarded";

    // Still started: the next input goes into the same output.
    const std::string next = m_dir.File("next.mpg");
    WriteFfmpegMpeg2(next, 176, 144, 5, "vob");
    EXPECT_TRUE(Add(next));
    EXPECT_TRUE(PumpUntil([this] { return m_exporter->InputsHandled() == 3; }));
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
