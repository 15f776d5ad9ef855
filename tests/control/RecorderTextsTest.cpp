#include "sequences/control/VTSequencesCtrl.h"

#include "tests/protocol/CgiFixture.h"

namespace {

// A recorder that names its channel in Windows-1252.
constexpr char kCatalogue[] = "channel|name=C\xE1mara 3|group=3|description=Descripci\xF3n del s\xF3tano\n"
                              "record|id=2001|channel=C\xE1mara 3|date=2007-03-05|description=S\xF3tano|group=3\n"
                              "sequence|record=2001|ids=6001|start=10:00:00|duration=5000\n";

} // namespace

class RecorderTextsTest : public CgiFixture {};

// Names travel back to the recorder in later requests: the control hands them out in the
// recorder's own bytes, whatever its encoding, and sends them back unchanged.
TEST_F(RecorderTextsTest, ListedChannelNamesGoBackToTheRecorderInItsOwnBytes)
{
    for (const int32_t type : {4, 5}) {
        m_sim = std::make_unique<CSimProcess>(std::vector<std::string>{
            "--catalogue", m_files.Write("catalogue.txt", kCatalogue), "--flavour", std::to_string(type)});
        CVTSequencesCtrl control;
        ASSERT_EQ(control.Open(1, type, "127.0.0.1", static_cast<int16_t>(m_sim->Port()), "", ""), 0);
        int32_t group = 0;
        std::string name;
        std::string description;
        ASSERT_EQ(control.GetFirstRecorder(1, &group, &name, &description, 5000), 0);
        EXPECT_EQ(name, "C\xE1mara 3");
        EXPECT_EQ(description, "Descripci\xF3n del s\xF3tano");

        EXPECT_EQ(control.GetFirstDay(1, name, 3, 2007, 5000), 5) << "the recorder knows its channel by its bytes";
        EXPECT_EQ(m_sim->Requests().back(), "get-recdays.cgi?type=MPEG,name=C%E1mara%203,month=3,year=2007");
        EXPECT_EQ(control.GetFirstRecord(1, name, OleDate(2007, 3, 5), 5000), 2001) << "type " << type;
        EXPECT_EQ(control.Close(1), 0);
    }
}

// What the events carry is for showing: the same name arrives as UTF-8, with no
// replacement character for the recorder's "á".
TEST_F(RecorderTextsTest, EventsCarryTheTextsAsShown)
{
    m_sim = std::make_unique<CSimProcess>(
        std::vector<std::string>{"--catalogue", m_files.Write("catalogue.txt", kCatalogue)});
    CVTSequencesCtrl control;
    ASSERT_EQ(control.Open(1, 4, "127.0.0.1", static_cast<int16_t>(m_sim->Port()), "", ""), 0);
    QString name;
    QString description;
    CEvent fired;
    QObject::connect(&control, &CVTSequencesCtrl::OnGetFirstRecorder,
                     [&](int, int, const QString& n, const QString& d, short) {
                         name = n;
                         description = d;
                         fired.Set();
                     });
    ASSERT_EQ(control.GetFirstRecorder(1, nullptr, nullptr, nullptr, -1), -2);
    ASSERT_EQ(WaitPumping(fired, 10000), WaitOutcome::Signalled);
    EXPECT_EQ(name, QString::fromUtf8("C\xC3\xA1mara 3"));
    EXPECT_EQ(description, QString::fromUtf8("Descripci\xC3\xB3n del s\xC3\xB3tano"));
}
