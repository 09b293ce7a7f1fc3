// The layout of a ticket: one page of receipt paper with bands of objects, read from a layout file
// ("BonTicket.fr3", "BonTicketBar.fr3"). The file format is described in README ("Ticket layout files").
#pragma once

#include <memory>
#include <string>
#include <vector>

// Millimetres to layout pixels (96 per inch) and back.
constexpr double PixelsPerMillimetre = 96.0 / 25.4;

enum class TLayoutObjectKind { Memo, Line };

// Placement of an object inside its band. Width: the object spans the band's full width.
enum class TObjectAlign { None, Left, Right, Center, Width };

// Alignment of a memo's text.
enum class THorzAlign { Left, Right, Center };

struct TLayoutFont {
    std::string Name = "Tahoma";
    double Size = 11; // character height in pixels at 96 dpi
    bool Bold = false;
    bool Italic = false;
};

struct TLayoutObject {
    TLayoutObjectKind Kind = TLayoutObjectKind::Memo;
    std::string Name;
    double Left = 0, Top = 0, Width = 0, Height = 0; // pixels at 96 dpi, relative to the band
    TObjectAlign Align = TObjectAlign::None;
    // Memo only.
    std::string Text; // literal text with [Variable] and [DataSet.Field] expressions
    TLayoutFont Font;
    THorzAlign HAlign = THorzAlign::Left;
    bool WordWrap = true;
    bool Stretch = false; // the memo and its band grow to the height of the text
};

enum class TBandKind { PageHeader, MasterData, PageFooter };

struct TLayoutBand {
    TBandKind Kind = TBandKind::MasterData;
    std::string Name;
    std::string DataSet; // MasterData only
    double Height = 0;   // pixels
    std::vector<std::unique_ptr<TLayoutObject>> Objects;
};

struct TLayoutPage {
    std::string Name = "Page1";
    double PaperWidth = 80;                                                  // millimetres
    double LeftMargin = 3, RightMargin = 3, TopMargin = 3, BottomMargin = 3; // millimetres
    TLayoutFont Font;
    std::vector<TLayoutBand> Bands;

    // The width between the margins, in pixels.
    double ContentWidth() const { return (PaperWidth - LeftMargin - RightMargin) * PixelsPerMillimetre; }
};

struct TTicketLayout {
    std::vector<TLayoutPage> Pages;

    TLayoutObject* FindObject(const std::string& aName);
};

// Reads a layout file; throws std::runtime_error naming the file and the fault when it is missing,
// unreadable or not a valid layout.
TTicketLayout LoadTicketLayout(const std::string& aPath);
// Parses the text of a layout file; throws std::runtime_error on a fault.
TTicketLayout ParseTicketLayout(const std::string& aText);
