/*
 * Builds the wizard's welcome page from two string-table entries: a title enlarged to 18 points
 * and made bold, and a body text whose placeholder is filled in. The two labels are stacked top to
 * bottom, with half a title line of space between them.
 */
#include "app/ui/WelcomePage.h"

#include "app/core/StringTable.h"
#include "resources/StringIds.h"

#include <QLabel>
#include <QVBoxLayout>

namespace {
constexpr int kTitlePointSize = 18;
} // namespace

CWelcomePage::CWelcomePage(QWidget* parent) : QWizardPage(parent)
{
    // Parented to the page, so the page deletes the label with itself.
    auto* title = new QLabel(QString::fromStdString(CStringTable::Load(StringId::WizardWelcomeTitle)), this);
    title->setObjectName(QStringLiteral("title"));
    QFont font = title->font();
    font.setPointSize(kTitlePointSize);
    font.setBold(true);
    title->setFont(font);
    title->setWordWrap(true);

    // The text names the recorders' brand through a placeholder, so that translations need
    // not carry it.
    QString text = QString::fromStdString(CStringTable::Load(StringId::WizardWelcomeText));
    text.replace(QStringLiteral("%%KIVORA%%"), QStringLiteral("Kivora"));
    auto* body = new QLabel(text, this);
    body->setObjectName(QStringLiteral("text"));
    body->setWordWrap(true);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(title);
    // Measured after setFont, so the gap follows the enlarged font: a 30-pixel title line gives 15
    // pixels.
    layout->addSpacing(title->fontMetrics().height() / 2);
    layout->addWidget(body);
    // Extra height goes below the text, which keeps both labels at the top.
    layout->addStretch();
}
