// A flat toggle with a check-box picture: blue while off, green while on. A click only reports;
// the window that owns it decides whether the toggle flips.
#pragma once

#include <QPushButton>

class TToggleButton : public QPushButton {
    Q_OBJECT
  public:
    explicit TToggleButton(const QString& aText, QWidget* aParent = nullptr);

    bool IsChecked() const { return FChecked; }
    void SetChecked(bool aChecked);
    QSize sizeHint() const override;

    static const QColor OffColor;
    static const QColor OnColor;

  protected:
    void paintEvent(QPaintEvent* aEvent) override;

  private:
    bool FChecked = false;
};
