#pragma once

#include <QDialog>

#include <cstdint>

class CMultiLanguage;
class IUserMessages;
class QListWidget;

// Lets the user choose the language for the next start: lists the languages found beside
// the program with the one in use selected; OK stores the chosen id in the user's settings
// ("Window"/"Language") and tells the user that it takes effect after a restart.
class CDlgLanguages : public QDialog {
    Q_OBJECT
public:
    CDlgLanguages(const CMultiLanguage& languages, IUserMessages& messages, QWidget* parent = nullptr);

    // The id of the selected row, 0 when none is selected.
    uint32_t SelectedLanguage() const;

    void accept() override;

private:
    QListWidget* m_list;
    IUserMessages& m_messages;
};
