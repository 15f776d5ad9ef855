/*
 * Shows user messages as modal message boxes. IconOf maps a message kind to a box icon, and Run
 * makes, runs and deletes the box and returns the button pressed. Show offers OK only; Ask offers
 * Yes and No and counts only Yes as agreement.
 */
#include "app/ui/MessageBoxMessages.h"

#include <QMessageBox>

namespace {

QMessageBox::Icon IconOf(IUserMessages::Kind kind)
{
    switch (kind) {
    case IUserMessages::Kind::Error:
        return QMessageBox::Critical;
    case IUserMessages::Kind::Warning:
        return QMessageBox::Warning;
    // Any kind but Error and Warning shows as information.
    default:
        return QMessageBox::Information;
    }
}

// Runs a box modally; its button, or none when the box went with its parent meanwhile.
QMessageBox::StandardButton Run(QMessageBox::Icon icon, const std::string& text, QMessageBox::StandardButtons buttons,
                                QWidget* parent)
{
    const QPointer<QMessageBox> box =
        new QMessageBox(icon, QStringLiteral("ClipHarvest"), QString::fromStdString(text), buttons, parent);
    const int answer = box->exec();
    // The QPointer turns null if the parent was deleted during exec and took the box with it;
    // deleting it again would free it twice.
    if (!box)
        return QMessageBox::NoButton;
    delete box.data();
    return static_cast<QMessageBox::StandardButton>(answer);
}

} // namespace

void CMessageBoxMessages::Show(Kind kind, const std::string& text)
{
    Run(IconOf(kind), text, QMessageBox::Ok, m_parent.data());
}

bool CMessageBoxMessages::Ask(const std::string& text)
{
    // Any answer but Yes counts as no, including the NoButton of a box lost with its parent.
    return Run(QMessageBox::Warning, text, QMessageBox::Yes | QMessageBox::No, m_parent.data()) == QMessageBox::Yes;
}
