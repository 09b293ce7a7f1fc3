// The settings window "Nastavení serveru": two pages of toggles, sliders and buttons, each writing
// its local setting the moment it changes. There is no OK or Cancel.
#pragma once

#include <QWidget>

#include <functional>
#include <string>

class QComboBox;
class QLabel;
class QLineEdit;
class QPrinter;
class QPushButton;
class QScrollArea;
class QScrollBar;
class TToggleButton;

class TFormServerSettings : public QWidget {
    Q_OBJECT
  public:
    static constexpr int WheelStep = 5; // scroll units per wheel notch

    explicit TFormServerSettings(QWidget* aParent = nullptr);

    // Controls from the settings: run on every showing.
    void FormShow();
    // Shows the page whose tab button has aTag.
    void SelectPanel(int aTag);
    // Enablings and descriptions that follow from the controls and the print settings.
    void RefreshForm();

    // The printer set-up of one of the two ticket printers: preselects the stored index, runs the
    // dialog, stores the chosen printer's index and name unless cancelled.
    void PrinterSetup(const std::string& aNameKey, const std::string& aIndexKey);
    // The dialog that PrinterSetup runs; answers whether the operator confirmed.
    void SetPrinterDialog(std::function<bool(QPrinter&)> aDialog) { FPrinterDialog = std::move(aDialog); }

    QPushButton* ButtonTabServerSettings = nullptr;
    QPushButton* ButtonTabPrintSettings = nullptr;
    QWidget* PanelServerSettings = nullptr;
    QWidget* PanelPrintSettings = nullptr;

    TToggleButton* ButtonEnableTablesSync = nullptr;
    QScrollBar* ScrollBar1 = nullptr;
    TToggleButton* ButtonEETDelivery = nullptr;
    QComboBox* ComboBox1 = nullptr;
    QLineEdit* EditAppDir = nullptr;
    QPushButton* ButtonSaveAppDir = nullptr;

    QScrollArea* ScrollBoxRizeniVyroby = nullptr;
    TToggleButton* ButtonEnableRizeniVyroby = nullptr;
    TToggleButton* ButtonVynutitTiskBonu = nullptr;
    QPushButton* ButtonBonPrinterSettings = nullptr;
    TToggleButton* ButtonGroupProductsInBons = nullptr;
    QPushButton* ButtonPrinterOtherBons = nullptr;
    TToggleButton* ButtonOtherProductsBons = nullptr;
    QScrollBar* ScrollBarTicketMargin = nullptr;
    QScrollBar* ScrollBarTicketWidth = nullptr;
    QScrollBar* ScrollBarPrintFontSize = nullptr;
    QLabel* LabelTicketMargin = nullptr;
    QLabel* LabelTicketWidth = nullptr;
    QLabel* LabelPrintFontSize = nullptr;

  protected:
    void showEvent(QShowEvent* aEvent) override;
    bool eventFilter(QObject* aObject, QEvent* aEvent) override;

  private:
    void ButtonEnableTablesSyncClick();
    void ButtonEETDeliveryClick();
    void ButtonEnableRizeniVyrobyClick();
    void ButtonVynutitTiskBonuClick();
    void ButtonGroupProductsInBonsClick();
    void ButtonOtherProductsBonsClick();
    void ComboBox1Change(int aIndex);
    void ButtonSaveAppDirClick();

    std::function<bool(QPrinter&)> FPrinterDialog;
    int FWheelRemainder = 0;
};
