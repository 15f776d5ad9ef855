/*
 * Drives the application's tray icon. Create makes the icon and its context menu, and menu
 * commands and default clicks come out through the Command signal. The icon shows either a still
 * picture or an animation frame: a QTimer calls AnimationTick, which asks the animation helper for
 * the frame due at the steady-clock time and stops when the animation ends. ShowCounters ties the
 * tooltip, icon and animation to task counters. SetIconList must load the frames before an
 * animation runs, because ticks index the stored frames by their id.
 */
#include "app/ui/SystemTray.h"

#include "app/core/StringTable.h"
#include "app/core/TaskCounters.h"
#include "app/ui/IconLibrary.h"
#include "resources/StringIds.h"

#include <QAction>
#include <QMenu>
#include <QWidget>

#include <chrono>
#include <span>

namespace {
// Zero marks a separator, so no real command can use id 0; m_defaultCommand also uses 0 for none.
constexpr uint32_t kSeparator = 0;

// The tray menu's commands in order; the texts are the string table's under each id.
constexpr uint32_t kTrayMenuItems[] = {
    StringId::MenuManager, StringId::MenuWizard, StringId::MenuLanguage, StringId::MenuAbout,
    kSeparator,            StringId::MenuExit,
};

std::span<const uint32_t> MenuItems(uint32_t menuId)
{
    // Only the tray menu has items; any other id gives an empty menu.
    if (menuId == CSystemTray::kTrayMenu)
        return kTrayMenuItems;
    return {};
}

int64_t SteadyNowMs()
{
    using namespace std::chrono;
    // A steady clock, so changes to the wall clock neither stretch nor cut an animation.
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

void SetBold(QAction* action, bool bold)
{
    QFont font = action->font();
    font.setBold(bold);
    action->setFont(font);
}
} // namespace

CSystemTray::CSystemTray(QObject* parent) : QObject(parent), m_clock(SteadyNowMs)
{
    connect(&m_timer, &QTimer::timeout, this, &CSystemTray::AnimationTick);
}

CSystemTray::~CSystemTray() = default;

bool CSystemTray::IsAvailable()
{
    return QSystemTrayIcon::isSystemTrayAvailable();
}

bool CSystemTray::Create(QWidget* owner, uint32_t callbackMessage, const std::string& tooltip, uint32_t iconId,
                         uint32_t menuId)
{
    // Calling Create again hides the old icon and stops any animation before replacing it.
    RemoveIcon();
    m_owner = owner;
    m_callbackMessage = callbackMessage;
    m_menuId = menuId;
    // The new menu has no default item until SetMenuDefaultItem is called.
    m_defaultCommand = 0;
    m_trayIcon = std::make_unique<QSystemTrayIcon>();
    connect(m_trayIcon.get(), &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) { OnTrayNotification(m_menuId, reason); });
    BuildMenu(menuId);
    m_trayIcon->setContextMenu(m_menu.get());
    SetTooltipText(tooltip);
    SetIcon(iconId);
    // Without a tray the icon, menu and tooltip are still set up but not shown, and Create returns
    // false.
    if (!IsAvailable())
        return false;
    m_trayIcon->show();
    return true;
}

void CSystemTray::BuildMenu(uint32_t menuId)
{
    m_menu = std::make_unique<QMenu>();
    for (const uint32_t command : MenuItems(menuId)) {
        if (command == kSeparator) {
            m_menu->addSeparator();
            continue;
        }
        QAction* action = m_menu->addAction(QString::fromStdString(CStringTable::Load(command)));
        action->setData(command);
        connect(action, &QAction::triggered, this, [this, command] { emit Command(command); });
    }
}

QAction* CSystemTray::FindItem(uint32_t item, bool byPosition) const
{
    if (!m_menu)
        return nullptr;
    const QList<QAction*> actions = m_menu->actions();
    if (byPosition)
        return item < uint32_t(actions.size()) && !actions[item]->isSeparator() ? actions[item] : nullptr;
    for (QAction* action : actions) {
        // By command, the id stored in each action's data is compared.
        if (!action->isSeparator() && action->data().toUInt() == item)
            return action;
    }
    return nullptr;
}

bool CSystemTray::SetMenuDefaultItem(uint32_t item, bool byPosition)
{
    QAction* action = FindItem(item, byPosition);
    if (!action)
        return false;
    if (QAction* previous = m_menu->defaultAction())
        SetBold(previous, false);
    SetBold(action, true);
    m_menu->setDefaultAction(action);
    m_defaultCommand = action->data().toUInt();
    return true;
}

void CSystemTray::SetIconList(uint32_t firstId, uint32_t lastId)
{
    m_frames.clear();
    // Stops at the first id the library does not know, so the frames form an unbroken run from
    // firstId. With ids 10 to 15 and 13 unknown, only 10, 11 and 12 are kept.
    for (uint32_t id = firstId; id <= lastId && CIconLibrary::Knows(id); ++id)
        m_frames.push_back(CIconLibrary::Icon(id));
    m_firstFrameId = firstId;
    if (m_frames.empty())
        m_animation.SetIconList(1, 0);
    else
        m_animation.SetIconList(firstId, firstId + uint32_t(m_frames.size() - 1));
}

void CSystemTray::ShowIcon(uint32_t id, const QIcon& icon)
{
    m_currentIconId = id;
    if (m_trayIcon)
        m_trayIcon->setIcon(icon);
}

bool CSystemTray::SetIcon(uint32_t id)
{
    if (!CIconLibrary::Knows(id))
        return false;
    m_stillIconId = id;
    // During an animation the still icon is only remembered; StopAnimation shows it later.
    if (!IsAnimating())
        ShowIcon(id, CIconLibrary::Icon(id));
    return true;
}

void CSystemTray::Animate(int delayMs, int durationSeconds)
{
    m_timer.stop();
    m_animation.Start(m_clock(), durationSeconds);
    // The delay is at least 1 ms, so a zero or negative delay becomes 1 ms.
    m_timer.start(std::max(delayMs, 1));
}

void CSystemTray::StopAnimation()
{
    m_timer.stop();
    m_animation.Stop();
    // An m_stillIconId of 0 means no still icon was set, and the last frame stays shown.
    if (m_stillIconId != 0)
        ShowIcon(m_stillIconId, CIconLibrary::Icon(m_stillIconId));
}

void CSystemTray::AnimationTick()
{
    // A tick that arrives when no animation is running does nothing.
    if (!IsAnimating())
        return;
    const std::optional<uint32_t> frame = m_animation.Tick(m_clock());
    // If the animation ended with this tick, the timer stops and the still icon comes back.
    if (!IsAnimating()) {
        StopAnimation();
        return;
    }
    // A tick may bring no new frame, and then the icon stays as it is.
    if (frame)
        ShowIcon(*frame, m_frames[*frame - m_firstFrameId]);
}

void CSystemTray::SetTooltipText(const std::string& text)
{
    m_tooltip = text;
    if (m_trayIcon)
        m_trayIcon->setToolTip(QString::fromStdString(text));
}

void CSystemTray::RemoveIcon()
{
    m_timer.stop();
    m_animation.Stop();
    // Hidden only: the icon may be removed from a handler of its own notification.
    if (m_trayIcon)
        m_trayIcon->hide();
}

void CSystemTray::ShowMessage(const std::string& title, const std::string& text)
{
    // The message is kept even when no visible icon can show it.
    m_lastMessage = {title, text};
    if (m_trayIcon && m_trayIcon->isVisible())
        m_trayIcon->showMessage(QString::fromStdString(title), QString::fromStdString(text), QSystemTrayIcon::Warning);
}

void CSystemTray::ShowCounters(const CTaskCounters& counters)
{
    SetTooltipText(counters.TooltipText());
    SetIcon(counters.StillIconId());
    // An animation starts only when none is running, so repeated counter updates do not restart
    // it.
    if (counters.Animates() && !IsAnimating())
        Animate(kFrameDelayMs, -1);
    else if (!counters.Animates() && IsAnimating())
        StopAnimation();
}

void CSystemTray::OnTrayNotification(uint32_t id, QSystemTrayIcon::ActivationReason reason)
{
    if (id != m_menuId)
        return;
    // Many notification areas report only single clicks: both open the default item.
    if (reason != QSystemTrayIcon::DoubleClick && reason != QSystemTrayIcon::Trigger)
        return;
    // A visible owner window comes to the front; a hidden one stays hidden.
    if (m_owner && m_owner->isVisible()) {
        m_owner->raise();
        m_owner->activateWindow();
    }
    // Nothing is emitted until a default item has been set.
    if (m_defaultCommand != 0)
        emit Command(m_defaultCommand);
}

bool CSystemTray::IsVisible() const
{
    return m_trayIcon && m_trayIcon->isVisible();
}
