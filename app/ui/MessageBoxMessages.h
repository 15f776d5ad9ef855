#pragma once

#include "app/core/UserMessages.h"

class QWidget;

// Messages in modal message boxes over a window (or none), captioned "ClipHarvest".
class CMessageBoxMessages : public IUserMessages {
public:
    explicit CMessageBoxMessages(QWidget* parent = nullptr) : m_parent(parent) {}
    void Show(Kind kind, const std::string& text) override;

private:
    QWidget* m_parent;
};
