#pragma once

#include <QObject>

#include <memory>

class QSocketNotifier;

// Turns SIGINT and SIGTERM into a Qt signal on the thread that made this object, so that
// they end the program as its own "Exit" command does. One at a time in a process.
class CQuitSignal : public QObject {
    Q_OBJECT

public:
    explicit CQuitSignal(QObject* parent = nullptr);
    ~CQuitSignal() override;
    // False when the signals could not be caught (the default action stays).
    bool IsActive() const { return m_notifier != nullptr; }

signals:
    void Received(int signalNumber);

private:
    void Drain();
    int m_pipe[2] = {-1, -1};
    std::unique_ptr<QSocketNotifier> m_notifier;
};
