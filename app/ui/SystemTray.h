#pragma once

#include "app/core/TrayAnimation.h"

#include <QObject>
#include <QPointer>
#include <QSystemTrayIcon>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class CTaskCounters;
class QAction;
class QMenu;
class QWidget;

// The program's icon in the desktop's notification area: tooltip, menu, a still icon and
// an animation. Menu commands and a click on the icon reach the owner as Command(id).
class CSystemTray : public QObject {
    Q_OBJECT
public:
    static constexpr uint32_t kTrayMenu = 143; // the tray's menu, also the icon's own id
    static constexpr int kFrameDelayMs = 200;  // animation speed while tasks are active

    using Clock = std::function<int64_t()>; // steady milliseconds

    explicit CSystemTray(QObject* parent = nullptr);
    ~CSystemTray() override;

    // Whether the desktop has a notification area at all. Without one the object still
    // keeps its tooltip, icons and menu, but nobody sees them: the owner should not hide
    // its window into the tray.
    static bool IsAvailable();

    // Adds the icon with its tooltip, still icon `iconId` and the menu `menuId` (also the
    // icon's own id). `owner` is raised on a click and `callbackMessage` is kept as the
    // number under which the owner knows this icon's notifications. Returns whether a
    // notification area shows the icon.
    bool Create(QWidget* owner, uint32_t callbackMessage, const std::string& tooltip, uint32_t iconId,
                uint32_t menuId);
    // Marks the menu item with command `item` (or at position `item`, separators counted)
    // as the default: shown bold, sent on a click. False when there is no such item.
    bool SetMenuDefaultItem(uint32_t item, bool byPosition);
    // The animation's frames: icons firstId..lastId.
    void SetIconList(uint32_t firstId, uint32_t lastId);
    // The still icon: shown at once, or when a running animation ends. False for an
    // unknown icon.
    bool SetIcon(uint32_t id);
    // Restarts the animation: the next frame every `delayMs`, for `durationSeconds`
    // (negative: until stopped), then the still icon again.
    void Animate(int delayMs, int durationSeconds);
    void StopAnimation();
    void SetTooltipText(const std::string& text);
    // Takes the icon out of the notification area (when the program closes).
    void RemoveIcon();
    // A balloon from the icon that warns of something the user did not watch happen (a
    // scheduled task that failed). Kept as the last message even where no notification area
    // shows it.
    void ShowMessage(const std::string& title, const std::string& text);
    struct Message {
        std::string title;
        std::string text;
    };
    const Message& LastMessage() const { return m_lastMessage; }
    // The task list's counters: tooltip, still icon, and the animation while tasks are
    // active (running on without a restart when it already runs).
    void ShowCounters(const CTaskCounters& counters);

    // A notification from the tray for the icon `id`: a click or double click raises the
    // owner and sends the default item's command. The context menu is the tray's own.
    void OnTrayNotification(uint32_t id, QSystemTrayIcon::ActivationReason reason);
    // One animation timer tick (the timer calls it; tests call it to step frames).
    void AnimationTick();
    void SetClock(Clock clock) { m_clock = std::move(clock); }

    uint32_t CurrentIconId() const { return m_currentIconId; }
    uint32_t StillIconId() const { return m_stillIconId; }
    bool IsAnimating() const { return m_animation.Running(); }
    std::string TooltipText() const { return m_tooltip; }
    QMenu* Menu() const { return m_menu.get(); }
    uint32_t DefaultCommand() const { return m_defaultCommand; }
    uint32_t CallbackMessage() const { return m_callbackMessage; }
    bool IsVisible() const;

signals:
    void Command(uint32_t commandId);

private:
    void BuildMenu(uint32_t menuId);
    QAction* FindItem(uint32_t item, bool byPosition) const;
    void ShowIcon(uint32_t id, const QIcon& icon);

    std::unique_ptr<QMenu> m_menu; // declared first: the icon that shows it goes first
    std::unique_ptr<QSystemTrayIcon> m_trayIcon;
    QPointer<QWidget> m_owner;
    QTimer m_timer;
    Clock m_clock;
    CTrayAnimation m_animation;
    std::vector<QIcon> m_frames; // icons of the animation, first id first
    uint32_t m_firstFrameId = 0;
    uint32_t m_menuId = 0;
    uint32_t m_callbackMessage = 0;
    uint32_t m_defaultCommand = 0;
    uint32_t m_stillIconId = 0;
    uint32_t m_currentIconId = 0;
    std::string m_tooltip;
    Message m_lastMessage;
};
