#pragma once

#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QString>
#include <QTimer>

#include <utility>
#include <vector>

// Answers the modal dialogs the code under test opens while this object lives: a message
// box gets `answer` pressed (its text and icon are kept), a file dialog gets `file` chosen.
// The timer runs only inside the dialogs' own event loops; after a bounded number of polls
// an unanswerable dialog is rejected so that no test can hang.
class CDialogAnswerer {
public:
    struct Box {
        QString text;
        QMessageBox::Icon icon;
    };

    explicit CDialogAnswerer(QMessageBox::StandardButton answer = QMessageBox::Ok, QString file = {})
        : m_answer(answer), m_file(std::move(file))
    {
        m_timer.setInterval(kPollMs);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { Poll(); });
        m_timer.start();
    }

    const std::vector<Box>& Boxes() const { return m_boxes; }
    int Rejected() const { return m_rejected; }

private:
    static constexpr int kPollMs = 5;
    static constexpr int kMaxPolls = 400;

    void Poll()
    {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (dialog == nullptr)
            return;
        if (auto* box = qobject_cast<QMessageBox*>(dialog); box != nullptr && box->button(m_answer) != nullptr) {
            m_boxes.push_back({box->text(), box->icon()});
            box->button(m_answer)->click();
        } else if (auto* files = qobject_cast<QFileDialog*>(dialog); files != nullptr && !m_file.isEmpty()) {
            files->selectFile(m_file);
            static_cast<QDialog*>(files)->accept(); // QFileDialog::accept, as its Save button
        } else if (++m_polls > kMaxPolls) {
            ++m_rejected;
            dialog->reject();
        }
    }

    QMessageBox::StandardButton m_answer;
    QString m_file;
    QTimer m_timer;
    std::vector<Box> m_boxes;
    int m_polls = 0;
    int m_rejected = 0;
};
