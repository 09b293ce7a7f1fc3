// The settings window: every control writes its Quelmar.ini key the moment it changes.
#include "UiFixture.h"

#include "base/HostLib.h"
#include "ui/ServerSettings.h"
#include "ui/ToggleButton.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPrinter>
#include <QPrinterInfo>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

namespace {

// Each test gets its own folder and ini file; Form stays empty until Open, so a test can prepare
// the file first.
struct TSettingsWindow : ::testing::Test {
    TUiFolder Ini;
    std::unique_ptr<TFormServerSettings> Form;

    void Open(const std::string& aIni = "") {
        // An empty text leaves the file as it is, which lets a test reopen the window on what it
        // has just written. Any other text replaces the whole file, before the window is built.
        if (!aIni.empty()) Ini.WriteIni("[Seting]\n" + aIni);
        Form = std::make_unique<TFormServerSettings>();
        Form->show();
    }
    void Click(QPushButton* aButton) { QTest::mouseClick(aButton, Qt::LeftButton); }
};

TEST_F(TSettingsWindow, EachToggleWritesItsKeyAtOnceAndFlipsBack) {
    struct TCase {
        // A pointer to member lets the table name a button before a window exists; it is applied
        // to the current Form in the loop, which builds a new window for each row.
        TToggleButton* TFormServerSettings::*Toggle;
        const char* Key;
        const char* Preset; // other settings the toggle depends on
        bool InitiallyChecked;
    };
    const TCase cases[] = {
        {&TFormServerSettings::ButtonEnableTablesSync, "SendOpenedTablesToApi", "", true},
        {&TFormServerSettings::ButtonEETDelivery, "SendTakeAwayEET", "", false},
        {&TFormServerSettings::ButtonEnableRizeniVyroby, "KitchenProduction", "", false},
        {&TFormServerSettings::ButtonVynutitTiskBonu, "ForceBonPrint", "KitchenProduction=1\n", false},
        {&TFormServerSettings::ButtonGroupProductsInBons, "GroupProductsInPrintBons", "", true},
        {&TFormServerSettings::ButtonOtherProductsBons, "OtherProductsPrintBons", "", false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Key);
        // The Port line keeps the text from being empty, so Open replaces the file even for rows
        // without a preset. ForceBonPrint needs KitchenProduction=1, since its button does not
        // react otherwise.
        Open(std::string("Port=3330\n") + c.Preset);
        TToggleButton* toggle = (*Form).*c.Toggle;
        ASSERT_EQ(toggle->IsChecked(), c.InitiallyChecked);
        EXPECT_EQ(Ini.IniValue(c.Key), "<absent>") << "opening writes nothing";

        Click(toggle);
        EXPECT_EQ(toggle->IsChecked(), !c.InitiallyChecked);
        // The first click must write the opposite of the starting state: a toggle that starts
        // checked writes "0", one that starts unchecked writes "1". The second click writes the
        // starting state out in full instead of removing the key.
        EXPECT_EQ(Ini.IniValue(c.Key), c.InitiallyChecked ? "0" : "1");
        Click(toggle);
        EXPECT_EQ(toggle->IsChecked(), c.InitiallyChecked);
        EXPECT_EQ(Ini.IniValue(c.Key), c.InitiallyChecked ? "1" : "0");
        Form.reset();
        Ini.WriteIni("");
    }
}

TEST_F(TSettingsWindow, EachSliderWritesItsKeyAtOnceAndPrintSlidersRewriteTheirDescription) {
    struct TCase {
        QScrollBar* TFormServerSettings::*Slider;
        const char* Key;
        int Value;
        QLabel* TFormServerSettings::*Description;
        const char* Text;
    };
    const TCase cases[] = {
        {&TFormServerSettings::ScrollBar1, "SendOpenedTablesToApiInterval", 3, nullptr, ""},
        {&TFormServerSettings::ScrollBarTicketMargin, "PrintTicketMargin", 12,
         &TFormServerSettings::LabelTicketMargin,
         "Nastavení odsazení tisku účtenky v rozsahu 0 - 30 mm. Odsazení je nastaveno na 12 mm."},
        {&TFormServerSettings::ScrollBarTicketWidth, "PrintTicketWidth", 58,
         &TFormServerSettings::LabelTicketWidth,
         "Nastavení šířky účtenky v rozsahu 50 - 150 mm. Šířka účtenek nastavena na 58 mm."},
        {&TFormServerSettings::ScrollBarPrintFontSize, "PrintFontSize", -4,
         &TFormServerSettings::LabelPrintFontSize,
         "Nastavení velikosti písma, při tisku tiskové soustavy. Velikost je nastavena na  -4 ."},
    };
    // Opens without an ini file, so the 80 mm checked next is the default width.
    Open();
    EXPECT_EQ(Form->LabelTicketWidth->text().toStdString(),
              "Nastavení šířky účtenky v rozsahu 50 - 150 mm. Šířka účtenek nastavena na 80 mm.");
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Key);
        // The slider is stepped towards the target, for the width from 80 down to 58. The steps
        // must land exactly on c.Value: one that jumped over it would make the loop swing back and
        // forth without end.
        QScrollBar* slider = (*Form).*c.Slider;
        ASSERT_TRUE(slider->isEnabled());
        // Step by step as the operator moves it; every step is written.
        while (slider->value() != c.Value)
            slider->triggerAction(slider->value() < c.Value ? QAbstractSlider::SliderSingleStepAdd
                                                            : QAbstractSlider::SliderSingleStepSub);
        EXPECT_EQ(Ini.IniValue(c.Key), std::to_string(c.Value));
        // The interval slider has no description label, so its row carries nullptr and only the
        // key is checked.
        if (c.Description) {
            EXPECT_EQ(((*Form).*c.Description)->text().toStdString(), c.Text);
        }
    }
    // Closing keeps what was written; the next opening shows it.
    Form->close();
    // The window object is destroyed, so the values checked below can come only from the file.
    Form.reset();
    Open();
    EXPECT_EQ(Form->ScrollBarTicketWidth->value(), 58);
    EXPECT_EQ(Form->ScrollBarPrintFontSize->value(), -4);
    EXPECT_EQ(Form->ScrollBar1->value(), 3);
}

TEST_F(TSettingsWindow, OpeningShowsTheStoredValuesAndWritesNothing) {
    const std::string ini =
        "[Seting]\nSendOpenedTablesToApi=0\nSendOpenedTablesToApiInterval=4\nSendTakeAwayEET=1\n"
        "AppDir=/srv/quelmar\nOtherProductsPrintBons=1\nGroupProductsInPrintBons=0\n"
        "PrintTicketWidth=100\nPrintTicketMargin=7\nPrintFontSize=2\n";
    Ini.WriteIni(ini);
    Form = std::make_unique<TFormServerSettings>();
    Form->show();
    // Compares the complete text, so an added, dropped or reordered key would show as well as a
    // changed value.
    EXPECT_EQ(Ini.IniText(), ini);
    EXPECT_FALSE(Form->ButtonEnableTablesSync->IsChecked());
    EXPECT_FALSE(Form->ScrollBar1->isEnabled()) << "the interval follows the toggle";
    EXPECT_EQ(Form->ScrollBar1->value(), 4);
    EXPECT_TRUE(Form->ButtonEETDelivery->IsChecked());
    EXPECT_EQ(Form->EditAppDir->text().toStdString(), "/srv/quelmar");
    // This button follows OtherProductsPrintBons, which is 1 in the file; the click further down
    // turns it to 0 and disables the button.
    EXPECT_TRUE(Form->ButtonPrinterOtherBons->isEnabled());
    EXPECT_FALSE(Form->ButtonGroupProductsInBons->IsChecked());
    EXPECT_EQ(Form->ScrollBarTicketMargin->value(), 7);
    EXPECT_EQ(Form->LabelTicketMargin->text().toStdString(),
              "Nastavení odsazení tisku účtenky v rozsahu 0 - 30 mm. Odsazení je nastaveno na 7 mm.");
    EXPECT_TRUE(Form->PanelServerSettings->isVisible());
    EXPECT_FALSE(Form->PanelPrintSettings->isVisible());
    EXPECT_TRUE(Form->ButtonTabServerSettings->isChecked());

    Click(Form->ButtonEnableTablesSync);
    EXPECT_TRUE(Form->ScrollBar1->isEnabled());
    Click(Form->ButtonOtherProductsBons);
    EXPECT_FALSE(Form->ButtonPrinterOtherBons->isEnabled());
    EXPECT_EQ(Ini.IniValue("OtherProductsPrintBons"), "0");
}

TEST_F(TSettingsWindow, ApiServerEntryFollowsApiHostAndWritesIt) {
    struct TCase {
        const char* Stored;
        // -1 is Qt's index for no selection, expected when the stored api_host is none of the
        // three known names.
        int Index;
    };
    for (const TCase& c : {TCase{nullptr, 0}, TCase{"API_URL", 0}, TCase{"API_BETA_URL", 1},
                           TCase{"API_DEV_URL", 2}, TCase{"http://elsewhere", -1}}) {
        SCOPED_TRACE(c.Stored ? c.Stored : "absent");
        // A null entry stands for a file without the api_host key, which must select the same
        // entry as API_URL.
        Open(c.Stored ? std::string("api_host=") + c.Stored + "\n" : "Port=3330\n");
        EXPECT_EQ(Form->ComboBox1->currentIndex(), c.Index);
        Form.reset();
    }
    Open("api_host=http://elsewhere\n");
    const char* values[] = {"API_URL", "API_BETA_URL", "API_DEV_URL"};
    // A combo box reports a change only when the index differs. Starting from -1, the order 1, 2,
    // 0 makes each step a real change, including the one to index 0.
    for (int i : {1, 2, 0}) {
        Form->ComboBox1->setCurrentIndex(i);
        EXPECT_EQ(Ini.IniValue("api_host"), values[i]);
    }
}

TEST_F(TSettingsWindow, KitchenProductionOffUnchecksTheExtraPrintOnScreenOnly) {
    Open("KitchenProduction=1\nForceBonPrint=0\n");
    // The printer button is disabled only for this pair of settings, production on and extra print
    // off; switching either one enables it, as the steps below show.
    EXPECT_FALSE(Form->ButtonBonPrinterSettings->isEnabled()) << "kitchen production without printing";
    Click(Form->ButtonVynutitTiskBonu);
    EXPECT_TRUE(Form->ButtonVynutitTiskBonu->IsChecked());
    EXPECT_TRUE(Form->ButtonBonPrinterSettings->isEnabled());
    EXPECT_EQ(Ini.IniValue("ForceBonPrint"), "1");

    Click(Form->ButtonEnableRizeniVyroby);
    EXPECT_EQ(Ini.IniValue("KitchenProduction"), "0");
    EXPECT_FALSE(Form->ButtonVynutitTiskBonu->IsChecked());
    EXPECT_TRUE(Form->ButtonBonPrinterSettings->isEnabled());
    // The button is unchecked on screen but the key keeps "1". That stored value is what brings
    // the check mark back when production is switched on again.
    EXPECT_EQ(Ini.IniValue("ForceBonPrint"), "1");

    // Without kitchen production the extra print does not react.
    Click(Form->ButtonVynutitTiskBonu);
    EXPECT_FALSE(Form->ButtonVynutitTiskBonu->IsChecked());
    EXPECT_EQ(Ini.IniValue("ForceBonPrint"), "1");

    // Back on, the screen shows what is stored again.
    Click(Form->ButtonEnableRizeniVyroby);
    EXPECT_TRUE(Form->ButtonVynutitTiskBonu->IsChecked());
    EXPECT_TRUE(Form->ButtonBonPrinterSettings->isEnabled());
}

TEST_F(TSettingsWindow, SaveWritesTheApplicationFolderDefaultingToTheHomeFolder) {
    // A std::string must not be built from a null pointer, so a missing HOME becomes an empty
    // text.
    const std::string home = std::getenv("HOME") ? std::getenv("HOME") : "";
    // With HOMEPATH gone, the default folder expected below is HOME plus "/Quelmar".
    unsetenv("HOMEPATH");
    Open();
    EXPECT_EQ(Form->EditAppDir->text().toStdString(), home + "/Quelmar");
    // The default is only displayed; the key appears in the file once the save button is clicked.
    EXPECT_EQ(Ini.IniValue("AppDir"), "<absent>");
    Form->EditAppDir->setText("/data/quelmar");
    Click(Form->ButtonSaveAppDir);
    EXPECT_EQ(Ini.IniValue("AppDir"), "/data/quelmar");
}

TEST_F(TSettingsWindow, TabsShowTheirPageAndTheWheelScrollsThePrintPageFiveUnitsPerNotch) {
    Open();
    Click(Form->ButtonTabPrintSettings);
    EXPECT_TRUE(Form->PanelPrintSettings->isVisible());
    EXPECT_FALSE(Form->PanelServerSettings->isVisible());
    EXPECT_TRUE(Form->ButtonTabPrintSettings->isChecked());
    EXPECT_FALSE(Form->ButtonTabServerSettings->isChecked());

    QScrollBar* bar = Form->ScrollBoxRizeniVyroby->verticalScrollBar();
    // The steps below go as far as 15, so the bar needs more room than that; on a shorter range
    // the value would be cut off at the maximum.
    ASSERT_GT(bar->maximum(), 20) << "the print page is taller than the window";
    QWidget* viewport = Form->ScrollBoxRizeniVyroby->viewport();
    // Qt counts 120 units of angle for one notch, and a negative delta turns the wheel towards the
    // user, which moves the page down.
    auto wheel = [&](int aDelta) {
        QPointF at(viewport->width() / 2.0, viewport->height() / 2.0);
        QWheelEvent event(at, viewport->mapToGlobal(at), QPoint(), QPoint(0, aDelta), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(viewport, &event);
    };
    wheel(-120);
    EXPECT_EQ(bar->value(), 5);
    // Two notches in one event count as two: 5 + 2 * 5 = 15. One notch back then gives 10.
    wheel(-240);
    EXPECT_EQ(bar->value(), 15);
    wheel(120);
    EXPECT_EQ(bar->value(), 10);

    // Opening again starts on the server page.
    Form->hide();
    Form->show();
    EXPECT_TRUE(Form->PanelServerSettings->isVisible());
}

TEST_F(TSettingsWindow, PrinterSetUpStoresNameAndIndexUnlessCancelled) {
    Open("BonsPrinterIndex=57\n");
    // A marker that no printer name is expected to equal, so the test can tell that the dialog ran
    // even if the preselected name is empty.
    QString preselected = "unset";
    bool confirm = false;
    Form->SetPrinterDialog([&](QPrinter& aPrinter) {
        preselected = aPrinter.printerName();
        return confirm;
    });
    Click(Form->ButtonBonPrinterSettings);
    EXPECT_EQ(Ini.IniValue("BonsPrinter"), "<absent>");
    // Cancelling keeps the stored index, even though it points to no printer.
    EXPECT_EQ(Ini.IniValue("BonsPrinterIndex"), "57");
    EXPECT_NE(preselected, "unset") << "the dialog ran";
    // A stored index outside the printer list is logged; the dialog opens on the current printer.
    EXPECT_NE(ReadFileText(HostLogFileName()).find("Tiskárna s indexem 57 neexistuje"), std::string::npos);

    confirm = true;
    // ButtonPrinterOtherBons is enabled only while this toggle is on, and it is off by default.
    Form->ButtonOtherProductsBons->click();
    Click(Form->ButtonPrinterOtherBons);
    // A fresh QPrinter names the printer the dialog is expected to start with. Where that name is
    // not in the list, indexOf gives -1, and "-1" is then the expected index.
    QPrinter current;
    const QStringList printers = QPrinterInfo::availablePrinterNames();
    EXPECT_EQ(Ini.IniValue("BonsOtherProductsPrinter"), current.printerName().toStdString());
    EXPECT_EQ(Ini.IniValue("BonsOtherProductsPrinterIndex"),
              std::to_string(printers.indexOf(current.printerName())));
    EXPECT_EQ(Ini.IniValue("BonsPrinter"), "<absent>") << "the other printer only";
}

} // namespace
