#pragma once

#include <QApplication>
#include <QMessageBox>
#include <QObject>
#include <QString>
#include <QTimer>

#include <vector>

// Answers the message boxes a widget opens while a test drives it: AnswerNext watches, by
// a chain of single-shot timers of at most kMaxPolls steps, for the next modal message box,
// notes its text and icon and closes it.
class CModalBoxes {
public:
    struct Box {
        QString text;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
    };
    static constexpr int kMaxPolls = 500;
    static constexpr int kPollMs = 10;

    void AnswerNext()
    {
        m_pollsLeft = kMaxPolls;
        Schedule();
    }
    const std::vector<Box>& Seen() const { return m_seen; }

private:
    void Schedule() { QTimer::singleShot(kPollMs, &m_context, [this] { Poll(); }); }
    void Poll()
    {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            m_seen.push_back({box->text(), box->icon()});
            box->accept();
            return;
        }
        if (--m_pollsLeft > 0)
            Schedule();
    }

    QObject m_context; // pending polls end with the watcher
    int m_pollsLeft = 0;
    std::vector<Box> m_seen;
};
