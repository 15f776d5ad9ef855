/*
 * Edits a snapshot control's settings by property name. The constructor lays out one editor per
 * property and leaves the page disabled. SetControl enables it and fills the editors from the
 * control, and Apply writes their values back. The control is held in a QPointer, so a control
 * destroyed meanwhile reads as null and Apply then answers false.
 */
#include "snapshot/KivoraSnapshotPropPage.h"

#include <QFormLayout>
#include <QLineEdit>
#include <QSpinBox>

#include <atomic>
#include <limits>

namespace {

// Counts the pages alive: raised in the constructor and lowered in the destructor.
std::atomic<int> s_livePages{0};

// The spin box is parented to the page, which owns it, and it only accepts values from minimum to
// maximum.
QSpinBox* NumberEditor(int minimum, int maximum, QWidget* parent)
{
    auto* editor = new QSpinBox(parent);
    editor->setRange(minimum, maximum);
    return editor;
}

} // namespace

CKivoraSnapshotPropPage::CKivoraSnapshotPropPage(QWidget* parent)
    : QWidget(parent),
      m_address(new QLineEdit(this)),
      m_port(NumberEditor(0, 65535, this)),
      m_camera(NumberEditor(0, 255, this)),
      m_refreshMs(NumberEditor(-1, std::numeric_limits<int>::max(), this)),
      m_user(new QLineEdit(this)),
      m_password(new QLineEdit(this)),
      m_url(new QLineEdit(this))
{
    setWindowTitle(QString::fromLatin1(kCaption));
    m_password->setEchoMode(QLineEdit::Password);
    m_refreshMs->setSuffix(QStringLiteral(" ms"));
    auto* form = new QFormLayout(this);
    form->addRow(QStringLiteral("Address"), m_address);
    form->addRow(QStringLiteral("Port"), m_port);
    form->addRow(QStringLiteral("Camera"), m_camera);
    form->addRow(QStringLiteral("Refresh time"), m_refreshMs);
    form->addRow(QStringLiteral("User"), m_user);
    form->addRow(QStringLiteral("Password"), m_password);
    form->addRow(QStringLiteral("URL"), m_url);
    // Stays disabled until SetControl hands the page a control.
    setEnabled(false);
    ++s_livePages;
}

CKivoraSnapshotPropPage::~CKivoraSnapshotPropPage()
{
    --s_livePages;
}

int CKivoraSnapshotPropPage::LiveInstances()
{
    return s_livePages.load();
}

void CKivoraSnapshotPropPage::SetControl(QObject* control)
{
    m_control = control;
    // A null control disables the page, but the editors keep the values they last showed.
    setEnabled(control != nullptr);
    if (control)
        Load();
}

void CKivoraSnapshotPropPage::Load()
{
    // Callers must check m_control first; only SetControl calls this, after that check. A property
    // the object lacks comes back as an invalid QVariant, which reads as an empty text or 0.
    m_address->setText(m_control->property("strIPAddress").toString());
    m_port->setValue(m_control->property("nPort").toInt());
    m_camera->setValue(m_control->property("nCamera").toInt());
    // QSpinBox clamps the value to the range of -1 up to the int maximum.
    m_refreshMs->setValue(m_control->property("nRefreshTime").toInt());
    m_user->setText(m_control->property("strUsername").toString());
    m_password->setText(m_control->property("strPassword").toString());
    m_url->setText(m_control->property("strURL").toString());
}

bool CKivoraSnapshotPropPage::Apply()
{
    if (!m_control)
        return false;
    // Every value is offered even when an earlier one is refused.
    bool ok = m_control->setProperty("strIPAddress", m_address->text());
    // Casting to the property's own type lets setProperty match it. The ranges of 0 to 65535 here
    // and 0 to 255 for the camera keep the casts lossless. Putting setProperty before "&& ok"
    // means short-circuiting never skips the call.
    ok = m_control->setProperty("nPort", QVariant::fromValue(static_cast<ushort>(m_port->value()))) && ok;
    ok = m_control->setProperty("nCamera", QVariant::fromValue(static_cast<uchar>(m_camera->value()))) && ok;
    ok = m_control->setProperty("nRefreshTime", m_refreshMs->value()) && ok;
    ok = m_control->setProperty("strUsername", m_user->text()) && ok;
    ok = m_control->setProperty("strPassword", m_password->text()) && ok;
    ok = m_control->setProperty("strURL", m_url->text()) && ok;
    return ok;
}
