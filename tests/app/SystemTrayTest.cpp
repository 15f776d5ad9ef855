/*
 * Tests the tray wrapper as the main window configures it, on a clock that only the test moves.
 * The fixture installs the clock, creates the tray, picks the menu default by command, sets six
 * animation frames and the idle still icon. Ticks advances that clock 200 ms per step, calls
 * AnimationTick and records the icon then shown, so each animation test reads as a list of icon
 * ids. The tests cover creation, the menu and its bold default, the commands sent by clicks and
 * menu items, frame animation with and without a duration, and how task counters drive the
 * tooltip, still icon and animation.
 */
#include "app/ui/SystemTray.h"

#include "app/core/AppMessages.h"
#include "app/core/IconIds.h"
#include "app/core/TaskCounters.h"
#include "resources/StringIds.h"

#include <QAction>
#include <QMenu>
#include <QWidget>

#include <gtest/gtest.h>

#include <vector>

namespace {

// A tray as the main window sets it up, on a clock the test moves by hand.
struct SystemTrayTest : ::testing::Test {
    SystemTrayTest()
    {
        // The tray reads time through this lambda, so advancing nowMs is what moves its clock.
        tray.SetClock([this] { return nowMs; });
        created = tray.Create(&owner, AppMessage::TrayNotify, "ClipHarvest", IconId::MainWindow, CSystemTray::kTrayMenu);
        // The false argument selects the default by command id; the menu test passes true to
        // select by position instead.
        tray.SetMenuDefaultItem(StringId::MenuManager, false);
        // The frames run from AnimationFirst to AnimationLast, which the expectations below show
        // as ids 180 to 185.
        tray.SetIconList(IconId::AnimationFirst, IconId::AnimationLast);
        // Idle is the still icon, shown whenever no animation runs.
        tray.SetIcon(IconId::Idle);
    }

    // Each step adds 200 ms before the tick, so with Animate(200, ...) every tick finds one full
    // interval elapsed and shows the next frame.
    std::vector<uint32_t> Ticks(int count)
    {
        std::vector<uint32_t> shown;
        for (int i = 0; i < count; ++i) {
            nowMs += 200;
            tray.AnimationTick();
            shown.push_back(tray.CurrentIconId());
        }
        return shown;
    }

    int64_t nowMs = 50'000;
    QWidget owner;
    CSystemTray tray;
    bool created = false;
};

// Turns a braced list into the vector CTaskCounters takes; States({}) gives an empty vector.
std::vector<int> States(std::initializer_list<int> states)
{
    return states;
}

} // namespace

TEST_F(SystemTrayTest, CreateKeepsTooltipIconAndWhetherATrayShowsIt)
{
    // Both creation and visibility follow whether the platform has a tray, so this holds on
    // machines without one.
    EXPECT_EQ(created, CSystemTray::IsAvailable());
    EXPECT_EQ(tray.IsVisible(), CSystemTray::IsAvailable());
    EXPECT_EQ(tray.TooltipText(), "ClipHarvest");
    EXPECT_EQ(tray.CallbackMessage(), AppMessage::TrayNotify);
    EXPECT_EQ(tray.CurrentIconId(), IconId::Idle);
    // An unknown icon id is refused and leaves the current icon unchanged.
    EXPECT_FALSE(tray.SetIcon(999));
    EXPECT_EQ(tray.CurrentIconId(), IconId::Idle);
}

TEST_F(SystemTrayTest, MenuHasItsCommandsWithTheManagerAsBoldDefault)
{
    const QList<QAction*> actions = tray.Menu()->actions();
    // A zero id with empty text marks the separator at position 4.
    const std::vector<std::pair<uint32_t, QString>> expected = {
        {StringId::MenuManager, "&Administrador"}, {StringId::MenuWizard, "A&sistente"},
        {StringId::MenuLanguage, "&Lenguaje"},      {StringId::MenuAbout, "Acerca de ..."},
        {0, ""},                                    {StringId::MenuExit, "&Salir"},
    };
    ASSERT_EQ(actions.size(), qsizetype(expected.size()));
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(actions[i]->isSeparator(), expected[i].first == 0);
        EXPECT_EQ(actions[i]->data().toUInt(), expected[i].first);
        EXPECT_EQ(actions[i]->text(), expected[i].second);
    }
    // Position 0 is the default from the fixture's SetMenuDefaultItem(StringId::MenuManager,
    // false).
    EXPECT_EQ(tray.Menu()->defaultAction(), actions[0]);
    EXPECT_TRUE(actions[0]->font().bold());
    EXPECT_FALSE(actions[1]->font().bold());

    // By position, separators count; a separator or a missing item is no default.
    EXPECT_FALSE(tray.SetMenuDefaultItem(4, true));
    // Positions are 0-based over six actions, so 6 is past the end.
    EXPECT_FALSE(tray.SetMenuDefaultItem(6, true));
    EXPECT_FALSE(tray.SetMenuDefaultItem(12345, false));
    EXPECT_EQ(tray.DefaultCommand(), StringId::MenuManager);
    // Position 5 is Exit; moving the default also moves the bold font off the old item.
    ASSERT_TRUE(tray.SetMenuDefaultItem(5, true));
    EXPECT_EQ(tray.DefaultCommand(), StringId::MenuExit);
    EXPECT_TRUE(actions[5]->font().bold());
    EXPECT_FALSE(actions[0]->font().bold());
}

TEST_F(SystemTrayTest, ClicksAndMenuItemsSendTheirCommands)
{
    std::vector<uint32_t> commands;
    QObject::connect(&tray, &CSystemTray::Command, [&commands](uint32_t id) { commands.push_back(id); });
    // A double-click on our icon id sends the default command, the Manager.
    tray.OnTrayNotification(CSystemTray::kTrayMenu, QSystemTrayIcon::DoubleClick);
    tray.OnTrayNotification(CSystemTray::kTrayMenu + 1, QSystemTrayIcon::DoubleClick); // not our icon
    tray.OnTrayNotification(CSystemTray::kTrayMenu, QSystemTrayIcon::Context);        // the tray's menu
    // Triggering an action sends the id held in its data, here the Wizard.
    tray.Menu()->actions()[1]->trigger();
    EXPECT_EQ(commands, (std::vector<uint32_t>{StringId::MenuManager, StringId::MenuWizard}));

    // A tray with no menu default set sends nothing on a double-click; it is also created with a
    // null owner.
    CSystemTray noDefault;
    std::vector<uint32_t> none;
    QObject::connect(&noDefault, &CSystemTray::Command, [&none](uint32_t id) { none.push_back(id); });
    noDefault.Create(nullptr, AppMessage::TrayNotify, "ClipHarvest", IconId::MainWindow, CSystemTray::kTrayMenu);
    noDefault.OnTrayNotification(CSystemTray::kTrayMenu, QSystemTrayIcon::DoubleClick);
    EXPECT_TRUE(none.empty());
}

TEST_F(SystemTrayTest, AnimationRunsThroughTheFramesAndWrapsUntilStopped)
{
    tray.Animate(200, -1);
    // After the sixth frame, 185, the seventh tick wraps back to 180.
    EXPECT_EQ(Ticks(8), (std::vector<uint32_t>{180, 181, 182, 183, 184, 185, 180, 181}));
    nowMs += 3'600'000; // no duration: an hour later it still runs
    // However long the gap, one tick advances one frame: 181 was last shown, so 182 follows.
    EXPECT_EQ(Ticks(1), std::vector<uint32_t>{182});

    tray.SetIcon(IconId::Done); // while animating the new still icon waits for the end
    // The frame sequence goes on with 183; Done is not shown yet.
    EXPECT_EQ(Ticks(1), std::vector<uint32_t>{183});
    tray.StopAnimation();
    EXPECT_FALSE(tray.IsAnimating());
    EXPECT_EQ(tray.CurrentIconId(), IconId::Done);
    // Once stopped, ticks leave the still icon in place.
    EXPECT_EQ(Ticks(1), std::vector<uint32_t>{IconId::Done});

    tray.Animate(200, -1); // a restart begins at the first frame
    // The restart shows 180 again, not 184 where the earlier run would have gone on.
    EXPECT_EQ(Ticks(2), (std::vector<uint32_t>{180, 181}));
}

TEST_F(SystemTrayTest, AnimationWithADurationEndsOnTheStillIcon)
{
    // A duration of 1 second: started at 50,000 ms, the tick at 51,000 ms has exactly 1000 ms
    // elapsed, and that is already enough to end.
    tray.Animate(200, 1);
    // Ticks at +200..+800 ms show frames; the tick at +1000 ms finds the second elapsed.
    EXPECT_EQ(Ticks(6), (std::vector<uint32_t>{180, 181, 182, 183, IconId::Idle, IconId::Idle}));
    EXPECT_FALSE(tray.IsAnimating());
}

TEST_F(SystemTrayTest, CountersSetTooltipIconAndAnimation)
{
    // One task in state 1 is active and three in state 0 are queued, which gives the singular and
    // plural forms of the tooltip.
    tray.ShowCounters(CTaskCounters(States({1, 0, 0, 0})));
    EXPECT_EQ(tray.TooltipText(), "Descargando 1 secuencia\n3 secuencias en cola");
    EXPECT_TRUE(tray.IsAnimating());
    EXPECT_EQ(Ticks(2), (std::vector<uint32_t>{180, 181}));

    // Another state change while active keeps the animation going where it was.
    tray.ShowCounters(CTaskCounters(States({1, 7, 0})));
    // Frame 182 follows 181, so the animation did not restart at 180.
    EXPECT_EQ(Ticks(1), std::vector<uint32_t>{182});

    // No active task stops the animation; state 4 selects Done as the still icon and state 0
    // counts one queued.
    tray.ShowCounters(CTaskCounters(States({4, 0})));
    EXPECT_FALSE(tray.IsAnimating());
    EXPECT_EQ(tray.CurrentIconId(), IconId::Done);
    EXPECT_EQ(tray.TooltipText(), "No se están descargando secuencias\n1 secuencia en cola");

    tray.ShowCounters(CTaskCounters(States({})));
    // With no tasks at all the still icon falls back to Idle.
    EXPECT_EQ(tray.CurrentIconId(), IconId::Idle);
}
