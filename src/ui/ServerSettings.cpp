/*
 * Builds a fixed-size window with two tabbed pages and keeps its controls in step with the local
 * settings. The constructor makes the controls and wires their signals but reads no setting; each
 * showing runs FormShow, which loads the stored values, opens the first page and lets RefreshForm
 * derive the enablings and descriptions. After that a click or slider move stores its own key at
 * once, so the settings are the shared state and the widgets are a view of it. The application
 * folder is the exception: its text is stored when the save button is clicked.
 */
#include "ui/ServerSettings.h"

#include "base/Paths.h"
#include "base/ServerLog.h"
#include "base/Settings.h"
#include "ui/ToggleButton.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QVBoxLayout>
#include <QWheelEvent>

namespace {

// The order matches the entries of ComboBox1, so index 1, "BETA SERVER", stores "API_BETA_URL".
// What is stored is this key name, not an address. FormShow and ComboBox1Change both count to 3 by
// hand, so a further entry has to change them and the combo box list as well.
const char* const ApiHostValues[] = {"API_URL", "API_BETA_URL", "API_DEV_URL"};

// Fallbacks passed along when a setting is read. FormShow and RefreshForm share the three print
// values, so a slider and its description agree while nothing is stored yet. Each lies inside the
// range of its slider.
constexpr int DefaultTablesInterval = 8;
constexpr int DefaultTicketWidth = 80;
constexpr int DefaultTicketMargin = 3;
constexpr int DefaultFontSize = 0;
// Tag of the first tab; the second gets the next number, 990. The code here compares tags just
// with one another, so the starting value itself carries no meaning.
constexpr int TagBase = 989;

// HOMEPATH wins over HOME, and HOME is read when HOMEPATH is empty. The result is a suggestion for
// the edit field and reaches the settings when the operator saves it.
std::string DefaultAppDir() {
    std::string home = EnvValue("HOMEPATH");
    if (home.empty()) home = EnvValue("HOME");
    return JoinPath(home, "Quelmar");
}

// The object name ties the label to the "QLabel#PanelTitle" style rule. Like the other helpers
// here it returns a widget without a parent; adding it to a layout gives it an owner.
QLabel* Title(const QString& aText) {
    auto* label = new QLabel(aText);
    label->setObjectName("PanelTitle");
    label->setWordWrap(true);
    return label;
}

// aName picks the style rule: "PanelText" for grey descriptions, "Warning" for bold red ones. Word
// wrap lets the long sentences fit a window that cannot be widened.
QLabel* Text(const QString& aText, const char* aName = "PanelText") {
    auto* label = new QLabel(aText);
    label->setObjectName(aName);
    label->setWordWrap(true);
    return label;
}

// Both the class and the name matter, because the style rule is "QFrame#Panel".
QFrame* Panel() {
    auto* frame = new QFrame;
    frame->setObjectName("Panel");
    return frame;
}

// A scroll bar used as a slider. The page step of 1 makes a click beside the handle move by one;
// Qt's default of 10 would jump across the whole range of 1 to 10. Setting the range may move the
// value from 0 to aMin, which stores nothing because the signals are connected later.
QScrollBar* Slider(int aMin, int aMax) {
    auto* bar = new QScrollBar(Qt::Horizontal);
    bar->setRange(aMin, aMax);
    bar->setPageStep(1);
    bar->setMinimumWidth(260);
    return bar;
}

// The name also brings the grey look of the disabled state, which shows the operator what
// RefreshForm has switched off.
QPushButton* GreenButton(const char* aText) {
    auto* button = new QPushButton(aText);
    button->setObjectName("GreenButton");
    button->setFlat(true);
    button->setMinimumHeight(32);
    return button;
}

// A panel of the print page: title and description on the left, the controls on the right.
QFrame* PrintPanel(const QString& aTitle, QLabel* aDescription, const QList<QWidget*>& aControls) {
    QFrame* panel = Panel();
    auto* layout = new QHBoxLayout(panel);
    layout->setContentsMargins(16, 12, 16, 12);
    auto* texts = new QVBoxLayout;
    texts->addWidget(Title(aTitle));
    // The two printer panels pass null here because their buttons need no description.
    if (aDescription) texts->addWidget(aDescription);
    texts->addStretch();
    layout->addLayout(texts, 1);
    auto* controls = new QVBoxLayout;
    controls->setSpacing(8);
    for (QWidget* control : aControls)
        controls->addWidget(control);
    controls->addStretch();
    auto* holder = new QWidget;
    holder->setLayout(controls);
    // The fixed width lines the controls up in one column across the panels; the texts take the
    // remaining width through their stretch of 1.
    holder->setFixedWidth(330);
    layout->addWidget(holder);
    return panel;
}

} // namespace

// Qt::Window makes this a window of its own even when a parent is given. The signals are connected
// after the controls are built, so nothing done to the controls before that can write a setting.
TFormServerSettings::TFormServerSettings(QWidget* aParent) : QWidget(aParent, Qt::Window) {
    setObjectName("FormServerSettings");
    setWindowTitle("Nastavení serveru");
    // The names after # are object names set in this file. A name that is changed in one place
    // alone raises no error; the widget just loses its look.
    setStyleSheet(
        "#FormServerSettings, #Page, #PrintContent { background: #26292e; }"
        "QScrollArea { background: #26292e; border: none; }"
        "QFrame#Panel { background: #30343a; border-radius: 4px; }"
        "QLabel { color: #e8e8e8; }"
        "QLabel#PanelTitle { color: white; font-weight: bold; font-size: 11pt; }"
        "QLabel#PanelText { color: #b9c0c8; }"
        "QLabel#Warning { color: #ff4b4b; font-weight: bold; }"
        "QPushButton#GreenButton { background: #009600; color: white; border: none; padding: 6px 14px; }"
        "QPushButton#GreenButton:disabled { background: #4a4f57; color: #8d939b; }"
        "QPushButton#SaveButton { background: #3598db; color: white; border: none; padding: 5px 18px; }"
        "QPushButton#Tab { background: #3598db; color: white; border: none; padding: 10px 18px;"
        " font-family: 'Dosis-Medium'; font-size: 11pt; }"
        "QPushButton#Tab:checked { background: #1f6fa5; border-bottom: 3px solid white; }"
        "QLineEdit, QComboBox { background: #3a3f46; color: white; border: 1px solid #505660; padding: 3px; }"
        "QComboBox QAbstractItemView { background: #3a3f46; color: white; }");

    // Tabs.
    ButtonTabServerSettings = new QPushButton("Nastavení serveru");
    ButtonTabPrintSettings = new QPushButton("Nastavení tisku - mobilní čísník");
    auto* tabs = new QHBoxLayout;
    tabs->setSpacing(4);
    // A checkable button flips itself when clicked, so a click on the open tab would uncheck it.
    // SelectPanel runs on that click and sets both tabs again, which keeps the open one checked.
    for (QPushButton* tab : {ButtonTabServerSettings, ButtonTabPrintSettings}) {
        tab->setObjectName("Tab");
        tab->setCheckable(true);
        tab->setFlat(true);
        tabs->addWidget(tab);
    }
    tabs->addStretch();

    // Page "Nastavení serveru".
    PanelServerSettings = new QWidget;
    PanelServerSettings->setObjectName("Page");
    auto* serverGrid = new QGridLayout(PanelServerSettings);
    serverGrid->setContentsMargins(0, 0, 0, 0);
    serverGrid->setSpacing(10);
    {
        QFrame* panel = Panel();
        auto* l = new QVBoxLayout(panel);
        l->setContentsMargins(16, 12, 16, 12);
        l->addWidget(Title("Povolit synchronizaci otevřených stolů:"));
        l->addWidget(Text("Povolí automatické odesílání otevřených stolů do Quelmar. Otevřené stoly pak vidí "
                          "administrátor odkudkoliv."));
        ButtonEnableTablesSync = new TToggleButton("Povolit");
        l->addWidget(ButtonEnableTablesSync, 0, Qt::AlignLeft);
        l->addWidget(
            Text("Pokud je odesílání povoleno, můžete nastavit interval odesílání posuvníkem níže. "
                 "Nedporučujeme příliš časté odesílání z důvodů vyšší zátěže počítače a internetu."));
        // Low values mean frequent sending, as the captions beside the slider say; the fallback of
        // 8 lies towards the "Občas" end. The slider value is stored as it is.
        ScrollBar1 = Slider(1, 10);
        auto* row = new QHBoxLayout;
        row->addWidget(new QLabel("Velmi často"));
        row->addWidget(ScrollBar1, 1);
        row->addWidget(new QLabel("Občas"));
        l->addLayout(row);
        l->addStretch();
        serverGrid->addWidget(panel, 0, 0);
    }
    {
        QFrame* panel = Panel();
        auto* l = new QVBoxLayout(panel);
        l->setContentsMargins(16, 12, 16, 12);
        l->addWidget(Title("Odesílat tržby do EET (Rozvoz / S sebou)"));
        l->addWidget(Text("Vynutí odesílání do EET i tržby evidované jako Rozvoz / S sebou"));
        ButtonEETDelivery = new TToggleButton("Povolit");
        l->addWidget(ButtonEETDelivery, 0, Qt::AlignLeft);
        l->addStretch();
        serverGrid->addWidget(panel, 1, 0);
    }
    const QString warning =
        "POZOR: Důrazně nedoporučujeme měnit toto nastavení. Může to způsobit chyby komunikace!";
    {
        QFrame* panel = Panel();
        auto* l = new QVBoxLayout(panel);
        l->setContentsMargins(16, 12, 16, 12);
        l->addWidget(Title("Volba API serveru"));
        l->addWidget(Text(warning, "Warning"));
        l->addWidget(
            Text("Určeno výhradně pro vývojáře. Pokud nastavení změníte, Quelmar neručí za správný chod. "
                 "Výchozí nastavení je: PRODUKČNÍ SERVER."));
        // Adding entries to an empty combo box selects the first one and emits
        // currentIndexChanged. The handler is connected further down, so this does not overwrite
        // the stored host with "API_URL".
        ComboBox1 = new QComboBox;
        ComboBox1->addItems({"PRODUKČNÍ SERVER", "BETA SERVER", "DEV SERVER"});
        l->addWidget(ComboBox1);
        l->addStretch();
        serverGrid->addWidget(panel, 0, 1);
    }
    {
        QFrame* panel = Panel();
        auto* l = new QVBoxLayout(panel);
        l->setContentsMargins(16, 12, 16, 12);
        l->addWidget(Title("Volba aplikačního adresáře"));
        l->addWidget(Text(warning, "Warning"));
        l->addWidget(Text("Určeno výhradně pro podporu Quelmar"));
        // Typing here stores nothing, since a half-typed path would otherwise become the setting.
        EditAppDir = new QLineEdit;
        ButtonSaveAppDir = new QPushButton("Ulož");
        ButtonSaveAppDir->setObjectName("SaveButton");
        auto* row = new QHBoxLayout;
        row->addWidget(EditAppDir, 1);
        row->addWidget(ButtonSaveAppDir);
        l->addLayout(row);
        l->addStretch();
        serverGrid->addWidget(panel, 1, 1);
    }
    serverGrid->setColumnStretch(0, 1);
    serverGrid->setColumnStretch(1, 1);

    // Page "Nastavení tisku - mobilní čísník".
    ButtonEnableRizeniVyroby = new TToggleButton("Povolit");
    ButtonVynutitTiskBonu = new TToggleButton("Také tisknout kuchyňské bony");
    ButtonBonPrinterSettings = GreenButton("Nastavení tiskárny bonů");
    ButtonGroupProductsInBons = new TToggleButton("Seskupovat stejné položky při tisku bonů");
    ButtonPrinterOtherBons = GreenButton("Nastavení tiskárny ostat. bonů");
    ButtonOtherProductsBons = new TToggleButton("Tisknout ostatní produkty na vlastní bony");
    // The ranges of the margin and width sliders are repeated as text in RefreshForm ("0 - 30 mm",
    // "50 - 150 mm"), so both places have to change together.
    ScrollBarTicketMargin = Slider(0, 30);
    ScrollBarTicketWidth = Slider(50, 150);
    ScrollBarPrintFontSize = Slider(-5, 5);
    // The three descriptions contain the current value, so they stay empty until RefreshForm
    // writes them.
    LabelTicketMargin = Text("");
    LabelTicketWidth = Text("");
    LabelPrintFontSize = Text("");

    auto* printContent = new QWidget;
    printContent->setObjectName("PrintContent");
    auto* printLayout = new QVBoxLayout(printContent);
    printLayout->setContentsMargins(0, 0, 12, 0);
    printLayout->setSpacing(10);
    printLayout->addWidget(PrintPanel(
        "Používat režim řízení výroby",
        Text("Nebude tisknout kuchyňské bony, ale objednávky bude odesílat do systému řízení výroby."),
        {ButtonEnableRizeniVyroby, ButtonVynutitTiskBonu}));
    printLayout->addWidget(PrintPanel("Tiskárna kuchyňských bonů:", nullptr,
                                      {ButtonBonPrinterSettings, ButtonGroupProductsInBons}));
    printLayout->addWidget(
        PrintPanel("Tiskárna ostatních bonů:", nullptr, {ButtonPrinterOtherBons, ButtonOtherProductsBons}));
    printLayout->addWidget(PrintPanel("Odsazení tisku účtenky:", LabelTicketMargin, {ScrollBarTicketMargin}));
    printLayout->addWidget(PrintPanel("Velikost účtenky:", LabelTicketWidth, {ScrollBarTicketWidth}));
    printLayout->addWidget(PrintPanel("Velikost písma tisku:", LabelPrintFontSize, {ScrollBarPrintFontSize}));
    printLayout->addStretch();

    ScrollBoxRizeniVyroby = new QScrollArea;
    // The content follows the width of the viewport, so its texts wrap and the horizontal scroll
    // bar can stay off.
    ScrollBoxRizeniVyroby->setWidgetResizable(true);
    ScrollBoxRizeniVyroby->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    ScrollBoxRizeniVyroby->setWidget(printContent);
    // Wheel events reach the viewport and not the scroll area, so the filter has to sit here for
    // eventFilter to see them.
    ScrollBoxRizeniVyroby->viewport()->installEventFilter(this);
    // The scroll area itself is the second page: SelectPanel shows and hides it under this name.
    PanelPrintSettings = ScrollBoxRizeniVyroby;

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(12);
    layout->addLayout(tabs);
    // Both pages share one layout and each may take all the height. SelectPanel keeps one of them
    // hidden; with both visible they would split the space.
    layout->addWidget(PanelServerSettings, 1);
    layout->addWidget(PanelPrintSettings, 1);
    setFixedSize(817, 571);

    // Each tab button and its page share a tag.
    int tag = TagBase;
    for (const auto& tab : {std::pair<QPushButton*, QWidget*>{ButtonTabServerSettings, PanelServerSettings},
                            {ButtonTabPrintSettings, PanelPrintSettings}}) {
        QPushButton* button = tab.first;
        QWidget* page = tab.second;
        // The server tab and its page get 989, the print tab and its page 990. SelectPanel finds
        // the page through this match, so a new tab needs just another pair in the list and a
        // place in SelectPanel's loops.
        button->setProperty("tag", tag);
        page->setProperty("tag", tag);
        connect(button, &QPushButton::clicked, this,
                [this, button] { SelectPanel(button->property("tag").toInt()); });
        ++tag;
    }

    // The toggles are not checkable in Qt's sense, so a click leaves them as they are; the
    // connected handler flips the toggle and stores the result.
    connect(ButtonEnableTablesSync, &QPushButton::clicked, this,
            &TFormServerSettings::ButtonEnableTablesSyncClick);
    connect(ButtonEETDelivery, &QPushButton::clicked, this, &TFormServerSettings::ButtonEETDeliveryClick);
    connect(ButtonEnableRizeniVyroby, &QPushButton::clicked, this,
            &TFormServerSettings::ButtonEnableRizeniVyrobyClick);
    connect(ButtonVynutitTiskBonu, &QPushButton::clicked, this,
            &TFormServerSettings::ButtonVynutitTiskBonuClick);
    connect(ButtonGroupProductsInBons, &QPushButton::clicked, this,
            &TFormServerSettings::ButtonGroupProductsInBonsClick);
    connect(ButtonOtherProductsBons, &QPushButton::clicked, this,
            &TFormServerSettings::ButtonOtherProductsBonsClick);
    connect(ComboBox1, &QComboBox::currentIndexChanged, this, &TFormServerSettings::ComboBox1Change);
    connect(ButtonSaveAppDir, &QPushButton::clicked, this, &TFormServerSettings::ButtonSaveAppDirClick);
    // The name key comes first and the index key second. Both are strings, so swapping them would
    // compile and mix up the two settings.
    connect(ButtonBonPrinterSettings, &QPushButton::clicked, this,
            [this] { PrinterSetup("BonsPrinter", "BonsPrinterIndex"); });
    connect(ButtonPrinterOtherBons, &QPushButton::clicked, this,
            [this] { PrinterSetup("BonsOtherProductsPrinter", "BonsOtherProductsPrinterIndex"); });
    // No description shows this interval, so unlike the print sliders it needs no RefreshForm.
    connect(ScrollBar1, &QScrollBar::valueChanged, this,
            [](int aValue) { SetLocalSeting("SendOpenedTablesToApiInterval", aValue); });
    for (const auto& slider : {std::pair<QScrollBar*, const char*>{ScrollBarTicketMargin, "PrintTicketMargin"},
                               {ScrollBarTicketWidth, "PrintTicketWidth"},
                               {ScrollBarPrintFontSize, "PrintFontSize"}}) {
        // The pointer can be kept by the lambda because it refers to a string literal, which lives
        // as long as the program; the loop's pair does not outlive its pass.
        const char* key = slider.second;
        connect(slider.first, &QScrollBar::valueChanged, this, [this, key](int aValue) {
            // Storing comes first because RefreshForm takes the number for the description from
            // the settings, not from the slider. The other order would show the previous value.
            SetLocalSeting(key, aValue);
            RefreshForm();
        });
    }

    // The default dialog, modal to this window, which puts the operator's choice into aPrinter.
    // SetPrinterDialog can replace it, which lets PrinterSetup run without a modal window.
    FPrinterDialog = [this](QPrinter& aPrinter) {
        QPrintDialog dialog(&aPrinter, this);
        return dialog.exec() == QDialog::Accepted;
    };
}

// Loading comes before the base class handles the event, so the window appears with the current
// settings.
void TFormServerSettings::showEvent(QShowEvent* aEvent) {
    FormShow();
    QWidget::showEvent(aEvent);
}

// The blockers live in an inner scope and end with it. They also keep a clamped value from being
// written back: a stored width of 200 puts the slider at 150 while the setting stays 200.
// RefreshForm has to come after the loading because it reads the toggles set there.
void TFormServerSettings::FormShow() {
    {
        // Loading the controls writes nothing.
        const QSignalBlocker b1(ScrollBar1), b2(ComboBox1), b3(ScrollBarTicketMargin),
            b4(ScrollBarTicketWidth), b5(ScrollBarPrintFontSize);
        bool tablesSync = GetLocalSeting("SendOpenedTablesToApi", true);
        // SetChecked emits no signal, which is why the toggles need no blocker.
        ButtonEnableTablesSync->SetChecked(tablesSync);
        ScrollBar1->setValue(GetLocalSeting("SendOpenedTablesToApiInterval", DefaultTablesInterval));
        ScrollBar1->setEnabled(tablesSync);
        ButtonEETDelivery->SetChecked(GetLocalSeting("SendTakeAwayEET", false));
        std::string apiHost = GetLocalSeting("api_host", "API_URL");
        // A stored host that matches none of the three leaves -1, and the combo box then shows no
        // selection instead of a wrong one. "API_DEV_URL" gives 2.
        int index = -1;
        for (int i = 0; i < 3; ++i)
            if (apiHost == ApiHostValues[i]) index = i;
        ComboBox1->setCurrentIndex(index);
        // Text that was typed but not saved before the window was closed is replaced here.
        EditAppDir->setText(QString::fromStdString(GetLocalSeting("AppDir", DefaultAppDir())));

        ButtonEnableRizeniVyroby->SetChecked(GetLocalSeting("KitchenProduction", false));
        // A first value: RefreshForm sets this toggle again, to off when kitchen production is
        // off.
        ButtonVynutitTiskBonu->SetChecked(GetLocalSeting("ForceBonPrint", false));
        ButtonOtherProductsBons->SetChecked(GetLocalSeting("OtherProductsPrintBons", false));
        ButtonGroupProductsInBons->SetChecked(GetLocalSeting("GroupProductsInPrintBons", true));
        ScrollBarTicketWidth->setValue(GetLocalSeting("PrintTicketWidth", DefaultTicketWidth));
        ScrollBarTicketMargin->setValue(GetLocalSeting("PrintTicketMargin", DefaultTicketMargin));
        ScrollBarPrintFontSize->setValue(GetLocalSeting("PrintFontSize", DefaultFontSize));
    }
    SelectPanel(ButtonTabServerSettings->property("tag").toInt());
    RefreshForm();
}

// Tabs and pages are set from the tag alone, so the result does not depend on what was open
// before. A tag that matches nothing leaves both tabs unchecked and both pages hidden.
void TFormServerSettings::SelectPanel(int aTag) {
    for (QPushButton* tab : {ButtonTabServerSettings, ButtonTabPrintSettings})
        tab->setChecked(tab->property("tag").toInt() == aTag);
    // Both pages are hidden before one is shown, so the two are not laid out side by side for a
    // moment.
    for (QWidget* page : {PanelServerSettings, PanelPrintSettings})
        page->hide();
    for (QWidget* page : {PanelServerSettings, PanelPrintSettings})
        if (page->property("tag").toInt() == aTag) page->show();
}

// Toggle states are read from the controls, but slider numbers and "ForceBonPrint" from the
// settings. A caller that changes one of the latter has to store it first; a caller that flips
// another toggle may store it afterwards. Nothing is written here.
void TFormServerSettings::RefreshForm() {
    // The printer for other tickets matters just while other products get tickets of their own.
    ButtonPrinterOtherBons->setEnabled(ButtonOtherProductsBons->IsChecked());
    // Without kitchen production the kitchen tickets are printed anyway: the extra print shows off,
    // while the stored choice stays for the next time kitchen production is on.
    if (!ButtonEnableRizeniVyroby->IsChecked())
        ButtonVynutitTiskBonu->SetChecked(false);
    else
        ButtonVynutitTiskBonu->SetChecked(GetLocalSeting("ForceBonPrint", false));
    LabelTicketWidth->setText(QString::fromStdString(
        "Nastavení šířky účtenky v rozsahu 50 - 150 mm. Šířka účtenek nastavena na " +
        std::to_string(GetLocalSeting("PrintTicketWidth", DefaultTicketWidth)) + " mm."));
    LabelTicketMargin->setText(QString::fromStdString(
        "Nastavení odsazení tisku účtenky v rozsahu 0 - 30 mm. Odsazení je nastaveno na " +
        std::to_string(GetLocalSeting("PrintTicketMargin", DefaultTicketMargin)) + " mm."));
    LabelPrintFontSize->setText(QString::fromStdString(
        "Nastavení velikosti písma, při tisku tiskové soustavy. Velikost je nastavena na  " +
        std::to_string(GetLocalSeting("PrintFontSize", DefaultFontSize)) + " ."));
    // Must follow the setting of ButtonVynutitTiskBonu above, whose state it reads. Kitchen
    // production off enables the button, production on with the extra print off disables it, and
    // production on with the extra print on enables it.
    ButtonBonPrinterSettings->setEnabled(ButtonVynutitTiskBonu->IsChecked() ||
                                         !ButtonEnableRizeniVyroby->IsChecked());
}

void TFormServerSettings::ButtonEnableTablesSyncClick() {
    ButtonEnableTablesSync->SetChecked(!ButtonEnableTablesSync->IsChecked());
    // Turning the sending off greys the interval out but keeps its stored value for the next time.
    ScrollBar1->setEnabled(ButtonEnableTablesSync->IsChecked());
    SetLocalSeting("SendOpenedTablesToApi", ButtonEnableTablesSync->IsChecked());
}

void TFormServerSettings::ButtonEETDeliveryClick() {
    ButtonEETDelivery->SetChecked(!ButtonEETDelivery->IsChecked());
    SetLocalSeting("SendTakeAwayEET", ButtonEETDelivery->IsChecked());
}

void TFormServerSettings::ButtonEnableRizeniVyrobyClick() {
    ButtonEnableRizeniVyroby->SetChecked(!ButtonEnableRizeniVyroby->IsChecked());
    // Can run before the store because it reads this toggle from the control. With "ForceBonPrint"
    // stored as true, switching production on makes the extra print show on again.
    RefreshForm();
    SetLocalSeting("KitchenProduction", ButtonEnableRizeniVyroby->IsChecked());
}

void TFormServerSettings::ButtonVynutitTiskBonuClick() {
    // With production off the toggle shows off whatever is stored, so flipping it here would
    // overwrite the stored choice.
    if (!ButtonEnableRizeniVyroby->IsChecked()) return;
    ButtonVynutitTiskBonu->SetChecked(!ButtonVynutitTiskBonu->IsChecked());
    // RefreshForm's condition, shortened because production is known to be on. Calling RefreshForm
    // at this point would read the old "ForceBonPrint" and undo the flip.
    ButtonBonPrinterSettings->setEnabled(ButtonVynutitTiskBonu->IsChecked());
    SetLocalSeting("ForceBonPrint", ButtonVynutitTiskBonu->IsChecked());
}

// No other control depends on this toggle, so RefreshForm is not needed.
void TFormServerSettings::ButtonGroupProductsInBonsClick() {
    ButtonGroupProductsInBons->SetChecked(!ButtonGroupProductsInBons->IsChecked());
    SetLocalSeting("GroupProductsInPrintBons", ButtonGroupProductsInBons->IsChecked());
}

void TFormServerSettings::ButtonOtherProductsBonsClick() {
    ButtonOtherProductsBons->SetChecked(!ButtonOtherProductsBons->IsChecked());
    // Enables or disables the printer button beside it; the toggle is read from the control, so
    // storing may follow.
    RefreshForm();
    SetLocalSeting("OtherProductsPrintBons", ButtonOtherProductsBons->IsChecked());
}

void TFormServerSettings::ComboBox1Change(int aIndex) {
    // Qt reports -1 when the selection is cleared. The check also keeps the index inside
    // ApiHostValues.
    if (aIndex >= 0 && aIndex < 3) SetLocalSeting("api_host", ApiHostValues[aIndex]);
}

void TFormServerSettings::ButtonSaveAppDirClick() {
    // The text is stored as typed; whether the folder exists is not checked here.
    SetLocalSeting("AppDir", EditAppDir->text().toStdString());
}

void TFormServerSettings::PrinterSetup(const std::string& aNameKey, const std::string& aIndexKey) {
    const QStringList printers = QPrinterInfo::availablePrinterNames();
    // Becomes -1 when there is no default printer or it is not in the list.
    const int current = printers.indexOf(QPrinterInfo::defaultPrinterName());
    QPrinter printer;
    int index = GetLocalSeting(aIndexKey, current);
    // With three printers, the default at 1 and a stored 5, the index is out of range and differs
    // from 1, so it is logged and the dialog opens on the printer QPrinter chose itself. With
    // nothing stored and no default, index and current are both -1 and nothing is logged.
    if (index >= 0 && index < printers.size())
        printer.setPrinterName(printers[index]);
    else if (index != current)
        Log("Tiskárna s indexem " + std::to_string(index) + " neexistuje");
    // A missing dialog function counts as a cancel, and both settings keep their values.
    if (!FPrinterDialog || !FPrinterDialog(printer)) return;
    // The position refers to the list read at the start of this method, and is -1 when the chosen
    // printer is not in it. The name is stored beside it.
    SetLocalSeting(aIndexKey, static_cast<int>(printers.indexOf(printer.printerName())));
    SetLocalSeting(aNameKey, printer.printerName().toStdString());
}

bool TFormServerSettings::eventFilter(QObject* aObject, QEvent* aEvent) {
    if (aObject == ScrollBoxRizeniVyroby->viewport() && aEvent->type() == QEvent::Wheel) {
        auto* wheel = static_cast<QWheelEvent*>(aEvent);
        // Touchpads and fine wheels send parts of a notch, and a notch is 120. Three events of 50
        // add up to 150, which scrolls one notch and keeps 30 for the next event.
        FWheelRemainder += wheel->angleDelta().y();
        // Integer division rounds towards zero, so both directions behave alike: -150 gives -1
        // notch and leaves -30.
        int notches = FWheelRemainder / QWheelEvent::DefaultDeltasPerStep;
        FWheelRemainder -= notches * QWheelEvent::DefaultDeltasPerStep;
        QScrollBar* bar = ScrollBoxRizeniVyroby->verticalScrollBar();
        // A positive delta means the wheel was turned away from the user, which scrolls up, hence
        // the minus. Two notches move 10 units, and setValue stops at the ends of the range.
        bar->setValue(bar->value() - notches * WheelStep);
        // Ends the event here; otherwise the scroll area would scroll a second time by its own
        // step.
        return true;
    }
    return QWidget::eventFilter(aObject, aEvent);
}
