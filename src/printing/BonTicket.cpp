/*
 * Turns a desk's order items into print lines and feeds them to two report layouts. SetOrderItems
 * and SetOrderItemsOther each replace PrintItems and DeskName, so one of them has to run before a
 * ticket is rendered. The reports get their data through the callbacks set in the constructor: the
 * data set walks Row over PrintItems, and GetFieldValue and GetReportVariable answer by name. Both
 * reports share that one data set, and with it the lines and the row position. BonNumberMutex
 * covers the ticket number alone, not these members.
 */
#include "printing/BonTicket.h"

#include "base/DateTime.h"
#include "base/Regional.h"
#include "base/ServerLog.h"
#include "base/Settings.h"
#include "printing/CupsQueue.h"
#include "store/UsersClasses.h"

#include <QFontMetricsF>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>

namespace {

// The running ticket number is read and advanced by one ticket at a time.
std::mutex BonNumberMutex;

bool IsWhole(long double aValue) {
    return std::floor(aValue) == aValue;
}

// The line text of an item: "1/2 " before a half portion, the note in parentheses after.
std::string ItemText(const TBonOrderItem& aItem) {
    std::string text = aItem.IsHalf ? "1/2 " + aItem.Name : aItem.Name;
    if (!aItem.Note.empty()) text += "(" + aItem.Note + ")";
    return text;
}

// Half values go to the even neighbour.
double RoundHalfEven(double aValue) {
    double down = std::floor(aValue);
    double rest = aValue - down;
    if (rest > 0.5) return down + 1;
    if (rest < 0.5) return down;
    // 2.5 gives 2 and 3.5 gives 4.
    return std::fmod(down, 2.0) == 0 ? down : down + 1;
}

// The process's default date-time form: "dd.mm.yyyy h:nn:ss".
std::string DateTimeToStr(TDateTime aValue) {
    TDateTimeParts p = DecodeDateTime(aValue);
    char time[16];
    std::snprintf(time, sizeof time, "%d:%02d:%02d", p.Hour, p.Minute, p.Second);
    return ShortDateStr(aValue) + " " + time;
}

} // namespace

TDataModuleBonTicket::TDataModuleBonTicket() {
    frxUserDataSetBonTicket.Name = "frxUserDataSetBonTicket";
    frxUserDataSetBonTicket.First = [this] { DataSetFirst(); };
    frxUserDataSetBonTicket.Next = [this] { DataSetNext(); };
    frxUserDataSetBonTicket.Eof = [this] { return DataSetEof(); };
    frxUserDataSetBonTicket.GetValue = [this](const std::string& aField) { return GetFieldValue(aField); };
    for (TTicketReport* report : {&frxReport1, &frxReport2}) {
        report->DataSet = &frxUserDataSetBonTicket;
        report->OnGetValue = [this](const std::string& aName) { return GetReportVariable(aName); };
    }
}

bool TDataModuleBonTicket::GetGrouping() {
    return GetLocalSeting("GroupProductsInPrintBons", true);
}

bool TDataModuleBonTicket::ReadOrderItems(const TListOrderItems& aOrderItems, TBonOrderItems& aResult) {
    try {
        aResult = BonOrderItemsOf(aOrderItems);
        return true;
    } catch (const std::exception& e) {
        // Drops the lines of an earlier desk, so that they cannot be printed for this one after a
        // failed read.
        PrintItems.clear();
        Log(e);
        return false;
    }
}

bool TDataModuleBonTicket::SetOrderItems(const TListOrderItems& aOrderItems) {
    TBonOrderItems items;
    return ReadOrderItems(aOrderItems, items) && SetOrderItems(items);
}

bool TDataModuleBonTicket::SetOrderItemsOther(const TListOrderItems& aOrderItems) {
    TBonOrderItems items;
    return ReadOrderItems(aOrderItems, items) && SetOrderItemsOther(items);
}

// Builds the kitchen lines course by course: a numbered heading, the course's items by sub-group,
// then one default item. Courses and sub-groups are taken in the order met from the end of the
// list, items in list order. With items of IDGroup 5, 5 and 7, group 7 is met first and becomes
// CHOD 1, and group 5 becomes CHOD 2.
bool TDataModuleBonTicket::SetOrderItems(const TBonOrderItems& aOrderItems) {
    try {
        PrintItems.clear();
        DeskName = aOrderItems.DeskName;
        const auto& items = aOrderItems.Items;
        auto candidate = [](const TBonOrderItem& aItem) {
            return aItem.CountNew != 0 && aItem.ProductExists && aItem.ProductOnTableClose;
        };
        // Courses in the order found from the end of the list.
        std::vector<int> courses;
        for (auto it = items.rbegin(); it != items.rend(); ++it)
            if (candidate(*it) && std::find(courses.begin(), courses.end(), it->IDGroup) == courses.end())
                courses.push_back(it->IDGroup);
        const bool grouping = GetGrouping();
        int number = 0;
        for (int course : courses) {
            ++number;
            std::vector<int> subGroups;
            for (auto it = items.rbegin(); it != items.rend(); ++it)
                if (candidate(*it) && it->IDGroup == course &&
                    std::find(subGroups.begin(), subGroups.end(), it->IDSubGroupX) == subGroups.end())
                    subGroups.push_back(it->IDSubGroupX);
            bool courseHasItems = false;
            for (int subGroup : subGroups) {
                bool firstOfSubGroup = true;
                for (const TBonOrderItem& item : items) {
                    if (!candidate(item) || item.IDGroup != course || item.IDSubGroupX != subGroup) continue;
                    if (!courseHasItems) {
                        TDataPrintBonItem header;
                        header.ItemType = pitGroup;
                        header.Name = "------- CHOD " + std::to_string(number) + " -------";
                        PrintItems.push_back(header);
                        courseHasItems = true;
                    }
                    TDataPrintBonItem line;
                    line.ItemType = pitProduct;
                    line.Id = std::to_string(item.IDProduct);
                    line.Name = ItemText(item);
                    // In a sub-group other than 0 the first line is the main item and the later
                    // ones are its add-ons; lines of sub-group 0 stand alone.
                    line.IsAddon = subGroup != 0 && !firstOfSubGroup;
                    line.IdGroup = item.IDGroup;
                    firstOfSubGroup = false;
                    // Without grouping a count of 3 becomes three lines of 1. A count of 1.5
                    // cannot be split that way and stays one line.
                    if (grouping || !IsWhole(item.CountNew)) {
                        line.Count = item.CountNew;
                        PrintItems.push_back(line);
                    } else {
                        line.Count = 1;
                        for (long double k = 0; k < item.CountNew; ++k)
                            PrintItems.push_back(line);
                    }
                }
            }
            if (courseHasItems) PrintItems.push_back(TDataPrintBonItem{});
        }
        return !PrintItems.empty();
    } catch (const std::exception& e) {
        Log(e);
        return false;
    }
}

// Takes the items that SetOrderItems leaves out because of ProductOnTableClose. They form a flat
// list without headings or add-ons, and a count stays on one line whatever GetGrouping says.
bool TDataModuleBonTicket::SetOrderItemsOther(const TBonOrderItems& aOrderItems) {
    try {
        PrintItems.clear();
        DeskName = aOrderItems.DeskName;
        for (const TBonOrderItem& item : aOrderItems.Items) {
            if (item.CountNew == 0 || !item.ProductExists || item.ProductOnTableClose) continue;
            TDataPrintBonItem line;
            line.ItemType = pitProduct;
            line.Id = std::to_string(item.IDProduct);
            line.Name = ItemText(item);
            line.Count = item.CountNew;
            line.IdGroup = item.IDGroup;
            PrintItems.push_back(line);
        }
        return !PrintItems.empty();
    } catch (const std::exception& e) {
        Log(e);
        return false;
    }
}

std::string TDataModuleBonTicket::GetReportVariable(const std::string& aName) {
    if (aName == "CreatedBy") return DateTimeToStr(Now());
    if (aName == "User") return "Zpracoval: " + GetUser().Name.str();
    if (aName == "note") return GetLocalSeting("BonNote", "");
    if (aName == "DeskName") return DeskName;
    if (aName == "BNumber") {
        if (!GetLocalSeting("BonCounter", false)) return "";
        // The lock spans reading and storing, or two tickets could get the same number.
        std::lock_guard<std::mutex> lock(BonNumberMutex);
        int number = GetLocalSeting("BonNumber", 0);
        char text[16];
        std::snprintf(text, sizeof text, "%03d", number);
        // 998 is followed by 0, so the numbers run from 000 to 998. Each evaluation with the
        // counter on uses up a number, whether or not a ticket is then printed.
        SetLocalSeting("BonNumber", number + 1 >= 999 ? 0 : number + 1);
        return text;
    }
    return "";
}

void TDataModuleBonTicket::DataSetNext() {
    // Stops one past the last line, the position DataSetEof tests for: with 3 lines Row goes 0, 1,
    // 2 and rests at 3.
    if (Row < static_cast<int>(PrintItems.size())) ++Row;
}

void TDataModuleBonTicket::DataSetPrior() {
    if (Row > 0) --Row;
}

std::string TDataModuleBonTicket::GetFieldValue(const std::string& aFieldName) {
    if (Row < 0 || Row >= static_cast<int>(PrintItems.size())) return "";
    const TDataPrintBonItem& item = PrintItems[static_cast<size_t>(Row)];
    if (aFieldName == "GroupName") return item.ItemType == pitGroup ? item.Name : "";
    if (aFieldName == "Name") {
        if (item.ItemType == pitSpace) return " ";
        if (item.ItemType != pitProduct) return "";
        if (!item.IsAddon) return item.Name;
        // Only SetOrderItems marks add-ons, so the memo of the kitchen report is the one to
        // measure against.
        return TextWidth(frxReport1.FindObject("frxDBDataset1name"), item.Name, "    ");
    }
    if (aFieldName == "Count") {
        if (item.ItemType != pitProduct || item.Count == 0) return "";
        return FloatToStrRegional(item.Count) + " Ks";
    }
    return "";
}

std::string TDataModuleBonTicket::TextWidth(const TLayoutObject* aMemo, const std::string& aText,
                                            const std::string& aMargin) {
    if (!aMemo) throw std::runtime_error("The kitchen layout has no memo frxDBDataset1name");
    RequireGuiApplication();
    QFontMetricsF fm(LayoutQFont(aMemo->Font));
    const QString margin = QString::fromStdString(aMargin);
    // With a memo 200 wide and a margin that measures 10, this is 200 * 0.85 - 10 = 160.
    const double available = std::round(aMemo->Width * 0.85 - fm.horizontalAdvance(margin));
    QString result, line;
    for (QChar c : QString::fromStdString(aText)) {
        line += c;
        // The character that passes the limit stays on its line, so a line can exceed the
        // available width by that character; the 15 percent held back above can take it up.
        if (fm.horizontalAdvance(line) > available) {
            result += margin + line + QChar('\r');
            line.clear();
        }
    }
    result += margin + line;
    // With the four-blank margin that GetFieldValue passes, this replaces the last blank of the
    // first line, as in "   +Ham". A shorter margin would lose a letter of the text.
    if (result.size() > 3) result[3] = QChar('+');
    return result.toStdString();
}

// Scales the objects in place, so it may run only once after each load; a second run would scale
// them again.
void TDataModuleBonTicket::UpdateResponsivityPrint(TTicketReport& aReport) {
    const double margin = GetLocalSeting("PrintTicketMargin", 3);
    const double width = GetLocalSeting("PrintTicketWidth", 80);
    // The setting counts in half steps: 3 gives 1.5 and so 2, 5 gives 2.5 and so also 2, and 1
    // gives 0, which leaves the fonts alone.
    const double fontStep = RoundHalfEven(GetLocalSeting("PrintFontSize", 0) * 0.5);
    // The layouts are taken as drawn for a width of 80. With margin 3 and width 58 the ratio is 52
    // / 74, about 0.70; at width 80 it is 1.
    const double ratio = (width - 2 * margin) / (80 - 2 * margin);
    for (TLayoutPage& page : aReport.Layout().Pages) {
        page.LeftMargin = margin;
        page.RightMargin = margin;
        page.PaperWidth = width;
        for (TLayoutBand& band : page.Bands) {
            for (auto& o : band.Objects) {
                if (o->Align != TObjectAlign::Width) {
                    // Right-aligned objects keep their Left, except for lines, which are moved as
                    // well.
                    if (o->Kind == TLayoutObjectKind::Line || o->Align != TObjectAlign::Right)
                        o->Left *= ratio;
                    o->Width *= ratio;
                }
                if (o->Kind == TLayoutObjectKind::Memo && fontStep != 0) {
                    o->Font.Size += fontStep;
                    // Step 2 takes a height of 10 to (10 + 2) * 1.2 = 14.4; step -2 takes it to 8.
                    o->Height = fontStep > 0 ? (o->Height + fontStep) * 1.2 : o->Height + fontStep;
                }
            }
        }
    }
}

int TDataModuleBonTicket::GetCurrentPrinterStatus() {
    if (FCurrentPrinter.empty()) throw std::runtime_error("No printer is selected");
    return GetQueueStatus(FCurrentPrinter);
}

void TDataModuleBonTicket::RenderToFiles(bool aOther, const std::string& aPngFile,
                                         const std::string& aPdfFile) {
    TTicketReport& report = aOther ? frxReport2 : frxReport1;
    report.LoadFromFile(aOther ? "BonTicketBar.fr3" : "BonTicket.fr3");
    try {
        UpdateResponsivityPrint(report);
        report.PrepareReport();
        if (!aPngFile.empty()) report.SaveToPng(aPngFile);
        if (!aPdfFile.empty()) report.SaveToPdf(aPdfFile);
    } catch (...) {
        // The report object outlives this call, so it is emptied on failure too before the fault
        // goes on to the caller.
        report.Clear();
        throw;
    }
    report.Clear();
}

TDataModuleBonTicket& GetDataModuleBonTicket() {
    // Created on the first call; all callers get this one object and with it the same lines and
    // row.
    static TDataModuleBonTicket module;
    return module;
}
