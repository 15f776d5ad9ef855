#include "app/ui/MessageBoxMessages.h"

#include <QMessageBox>

void CMessageBoxMessages::Show(Kind kind, const std::string& text)
{
    const QString message = QString::fromStdString(text);
    if (kind == Kind::Error)
        QMessageBox::critical(m_parent, QStringLiteral("ClipHarvest"), message);
    else
        QMessageBox::information(m_parent, QStringLiteral("ClipHarvest"), message);
}
