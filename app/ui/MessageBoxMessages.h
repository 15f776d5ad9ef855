#pragma once

#include "app/core/UserMessages.h"

#include <QPointer>
#include <QWidget>

// Messages in modal message boxes over a window (or none), captioned "ClipHarvest". A box
// is made on the heap and watched, so that a window closed while it waits deletes it once.
class CMessageBoxMessages : public IUserMessages {
public:
    explicit CMessageBoxMessages(QWidget* parent = nullptr) : m_parent(parent) {}
    void Show(Kind kind, const std::string& text) override;
    bool Ask(const std::string& text) override;

private:
    QPointer<QWidget> m_parent;
};
