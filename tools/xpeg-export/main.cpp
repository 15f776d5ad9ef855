// xpeg-export: turns downloaded video files (.avi, .mpg, .mp4) into one AVI at a fixed size,
// with the camera, center, date and time stamped on every picture when asked.

#include "export/MultiformatExporter.h"
#include "export/StandardStampItems.h"
#include "export/StreamType.h"
#include "platform/FileSizeSignal.h"
#include "tools/xpeg-export/ExportCommandLine.h"

#include <QGuiApplication>
#include <QTimer>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

using namespace MultiFormatExporter;

namespace {

constexpr double kFrameRate = 25.0;
constexpr uint32_t kQuality = 95;
constexpr int kPollMs = 100;

std::unique_ptr<CMultiformatExporterInput> MakeInput(const ExportOptions& options, const std::string& path)
{
    auto input = std::make_unique<CMultiformatExporterInput>();
    input->m_type = XPegVideoFile::StreamTypeOfPath(path);
    input->m_path = path;
    input->m_stamp = options.Stamps() ? 1 : 0;
    BitmapStamper::StandardStampOptions stamp;
    stamp.stampCamera = options.stampCamera;
    stamp.stampCenter = options.stampCenter;
    stamp.stampDate = options.stampDate;
    stamp.stampTime = options.stampTime;
    stamp.cameraName = options.camera;
    stamp.cameraNumber = 1;
    stamp.centerName = options.center;
    stamp.startTime = options.start;
    input->m_items = BitmapStamper::MakeStandardItems(stamp, options.width, options.height);
    return input;
}

// Shows the export's progress on a terminal: a bar for the file under way.
class CProgressLine {
public:
    explicit CProgressLine(size_t inputs) : m_inputs(inputs), m_terminal(isatty(STDERR_FILENO) != 0) {}

    void Show(const CExportProgress& progress)
    {
        const int percent = static_cast<int>(progress.percent);
        if (!m_terminal || percent == m_shown)
            return;
        m_shown = percent;
        constexpr int kWidth = 30;
        const int filled = percent * kWidth / 100;
        std::fprintf(stderr, "\r[%.*s%*s] %3d%%  file %u of %zu", filled, "##############################",
                     kWidth - filled, "", percent, progress.filesDone + 1, m_inputs);
        std::fflush(stderr);
    }
    void End()
    {
        if (m_terminal && m_shown >= 0)
            std::fputc('\n', stderr);
    }

private:
    size_t m_inputs;
    bool m_terminal;
    int m_shown = -1;
};

// Qt warns that no runtime folder is set when none is needed (no display is used).
void QuietMessages(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    if (message.startsWith(QLatin1String("QStandardPaths:")))
        return;
    std::fprintf(stderr, "%s%s\n", type == QtWarningMsg ? "xpeg-export: " : "", qPrintable(message));
}

int Usage(const std::string& error)
{
    std::fprintf(stderr,
                 "xpeg-export: %s\nusage: xpeg-export --out OUT.avi [--size WxH] [--camera NAME] [--center NAME] "
                 "[--date] [--time] [--start \"YYYY-MM-DD HH:MM:SS\"] [--keep-sources | --delete-sources] INPUT...\n",
                 error.c_str());
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    IgnoreFileSizeSignal();
    ExportOptions options;
    std::string error;
    if (!ParseExportCommandLine(std::vector<std::string>(argv + 1, argv + argc), options, error))
        return Usage(error);
    if (!options.startGiven)
        options.start = COleDateTime::GetCurrentTime();
    // Text is drawn off screen: no display is needed.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    qInstallMessageHandler(QuietMessages);
    QGuiApplication app(argc, argv);

    CProgressLine line(options.inputs.size());
    bool complete = false;
    CMessageTarget target([&](uint32_t message, uintptr_t, intptr_t lParam) -> intptr_t {
        const auto* progress = reinterpret_cast<const CExportProgress*>(lParam);
        if (message == WM_EXPORT_PARSE_PROGRESS)
            line.Show(*progress);
        if (message == WM_EXPORT_COMPLETE) {
            complete = true;
            app.quit();
        }
        return 0;
    });

    CMultiformatExporter* exporter =
        CMultiformatExporter::Create(options.width, options.height, kFrameRate, kQuality, options.Stamps());
    exporter->SetOutputName(options.out);
    exporter->SetDeleteSources(options.deleteSources);
    exporter->SetNotifyWindow(target.Port(), 1, 0, 0);
    if (!exporter->Start()) {
        std::fprintf(stderr, "xpeg-export: %s (error %08X, codec %s)\n", exporter->GetWriterMessage().c_str(),
                     static_cast<unsigned>(exporter->GetWriterError()), exporter->GetCodecName().c_str());
        exporter->Release();
        return 1;
    }
    const std::string output = exporter->GetOutputName();
    std::vector<std::unique_ptr<CMultiformatExporterInput>> inputs;
    for (const std::string& path : options.inputs)
        inputs.push_back(MakeInput(options, path));
    exporter->AddInputs(inputs); // all at once: the export completes after the last

    // The export completes once every input is done with, read to its end or not; inputs
    // handled without a completion were dropped, and the run ends there.
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (complete || exporter->InputsHandled() < options.inputs.size())
            return;
        QCoreApplication::processEvents(); // a completion posted before the count is read now
        if (!complete)
            app.quit();
    });
    poll.start(kPollMs);
    app.exec();
    line.End();
    const uint64_t failed = exporter->FramesFailed();
    const uint32_t unread = exporter->InputsFailed();
    const int32_t closed = exporter->GetWriterError();
    const std::string closeMessage = exporter->GetWriterMessage();
    exporter->Release(); // closes the output when the export did not complete
    if (!complete || unread > 0) {
        std::fprintf(stderr, "xpeg-export: not every input could be read to its end (missing, damaged or not of "
                             "the kind its extension says); %s holds what could be\n", output.c_str());
        return 1;
    }
    if (closed != 0) {
        std::fprintf(stderr, "xpeg-export: %s (%s)\n", closeMessage.c_str(), output.c_str());
        return 1;
    }
    if (failed > 0) {
        std::fprintf(stderr, "xpeg-export: %llu pictures could not be written to %s\n",
                     static_cast<unsigned long long>(failed), output.c_str());
        return 1;
    }
    std::printf("%s\n", output.c_str());
    return 0;
}
