/*
 * Turns the JSON text of a layout file into a checked TTicketLayout and stops at the first fault
 * with an exception. Control goes down from the document to pages, bands and objects, one reader
 * for each level. Each level adds its name to a "where" text, so that a fault tells its place, and
 * the page's font is handed down as the default for its memos. The small value readers give the
 * default when a key is absent but throw when it has the wrong type. Keys that no reader asks for
 * are ignored.
 */
#include "printing/TicketLayout.h"

#include <nlohmann/json.hpp>

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace {

using json = nlohmann::json;

const char* const LayoutFormatName = "Quelmar ticket layout";
constexpr int LayoutFormatVersion = 1;

// Being noreturn lets readers such as ReadAlign end in a Fault without returning a value.
[[noreturn]] void Fault(const std::string& aWhere, const std::string& aWhat) {
    throw std::runtime_error(aWhere + ": " + aWhat);
}

// Zero passes and negative values are refused, so a caller that needs more than zero must check
// that itself, as ReadFont does. A key that is present with null counts as a wrong type, not as
// absent.
double Number(const json& aObject, const char* aKey, double aDefault, const std::string& aWhere) {
    auto it = aObject.find(aKey);
    if (it == aObject.end()) return aDefault;
    if (!it->is_number()) Fault(aWhere, std::string("\"") + aKey + "\" is not a number");
    double v = it->get<double>();
    if (v < 0) Fault(aWhere, std::string("\"") + aKey + "\" is negative");
    return v;
}

std::string LayoutText(const json& aObject, const char* aKey, const std::string& aDefault,
                 const std::string& aWhere) {
    auto it = aObject.find(aKey);
    if (it == aObject.end()) return aDefault;
    if (!it->is_string()) Fault(aWhere, std::string("\"") + aKey + "\" is not a text");
    return it->get<std::string>();
}

// Nothing is converted: 0, 1 and the text "true" are refused.
bool Flag(const json& aObject, const char* aKey, bool aDefault, const std::string& aWhere) {
    auto it = aObject.find(aKey);
    if (it == aObject.end()) return aDefault;
    if (!it->is_boolean()) Fault(aWhere, std::string("\"") + aKey + "\" is not true or false");
    return it->get<bool>();
}

// Returns a reference into aObject, so the parsed document must outlive its use.
const json& Member(const json& aObject, const char* aKey, const std::string& aWhere) {
    auto it = aObject.find(aKey);
    if (it == aObject.end()) Fault(aWhere, std::string("\"") + aKey + "\" is missing");
    return *it;
}

// Merges key by key: with the default Tahoma 11, a "font" of {"bold": true} gives Tahoma 11 bold.
// Without "font" the default is taken whole.
TLayoutFont ReadFont(const json& aObject, const TLayoutFont& aDefault, const std::string& aWhere) {
    auto it = aObject.find("font");
    if (it == aObject.end()) return aDefault;
    if (!it->is_object()) Fault(aWhere, "\"font\" is not an object");
    TLayoutFont f;
    f.Name = LayoutText(*it, "name", aDefault.Name, aWhere);
    f.Size = Number(*it, "size", aDefault.Size, aWhere);
    f.Bold = Flag(*it, "bold", aDefault.Bold, aWhere);
    f.Italic = Flag(*it, "italic", aDefault.Italic, aWhere);
    if (f.Size <= 0) Fault(aWhere, "the font size must be above 0");
    return f;
}

// The words are matched with their letter case, so "left" is refused. An absent key means None,
// which leaves the object at its own "left".
TObjectAlign ReadAlign(const json& aObject, const std::string& aWhere) {
    std::string a = LayoutText(aObject, "align", "None", aWhere);
    if (a == "None") return TObjectAlign::None;
    if (a == "Left") return TObjectAlign::Left;
    if (a == "Right") return TObjectAlign::Right;
    if (a == "Center") return TObjectAlign::Center;
    if (a == "Width") return TObjectAlign::Width;
    Fault(aWhere, "unknown \"align\" \"" + a + "\"");
}

THorzAlign ReadHAlign(const json& aObject, const std::string& aWhere) {
    std::string a = LayoutText(aObject, "hAlign", "Left", aWhere);
    if (a == "Left") return THorzAlign::Left;
    if (a == "Right") return THorzAlign::Right;
    if (a == "Center") return THorzAlign::Center;
    Fault(aWhere, "unknown \"hAlign\" \"" + a + "\"");
}

std::unique_ptr<TLayoutObject> ReadObject(const json& aObject, const TLayoutFont& aPageFont,
                                          const std::string& aWhere) {
    if (!aObject.is_object()) Fault(aWhere, "an object is not a JSON object");
    auto o = std::make_unique<TLayoutObject>();
    std::string type = LayoutText(aObject, "type", "", aWhere);
    // Read before the type is judged, so that a fault about an unknown type can name the object.
    o->Name = LayoutText(aObject, "name", "", aWhere);
    std::string where = aWhere + ", object \"" + o->Name + "\"";
    if (type == "Memo")
        o->Kind = TLayoutObjectKind::Memo;
    else if (type == "Line")
        o->Kind = TLayoutObjectKind::Line;
    else
        Fault(where, "unknown object type \"" + type + "\"");
    // Positions and sizes are not compared with the band; an object may reach beyond it, and the
    // band then grows when the report is drawn.
    o->Left = Number(aObject, "left", 0, where);
    o->Top = Number(aObject, "top", 0, where);
    o->Width = Number(aObject, "width", 0, where);
    o->Height = Number(aObject, "height", 0, where);
    o->Align = ReadAlign(aObject, where);
    // A Line's text, font and wrapping keys are not read at all, so even wrong values there raise
    // no fault.
    if (o->Kind == TLayoutObjectKind::Memo) {
        o->Text = LayoutText(aObject, "text", "", where);
        o->Font = ReadFont(aObject, aPageFont, where);
        o->HAlign = ReadHAlign(aObject, where);
        o->WordWrap = Flag(aObject, "wordWrap", true, where);
        o->Stretch = Flag(aObject, "stretch", false, where);
    }
    return o;
}

TLayoutBand ReadBand(const json& aBand, const TLayoutFont& aPageFont, const std::string& aWhere) {
    if (!aBand.is_object()) Fault(aWhere, "a band is not a JSON object");
    TLayoutBand b;
    std::string type = LayoutText(aBand, "type", "", aWhere);
    // An unnamed band takes its type as its name, which gives fault texts such as: page 1, band
    // "PageHeader".
    b.Name = LayoutText(aBand, "name", type, aWhere);
    std::string where = aWhere + ", band \"" + b.Name + "\"";
    if (type == "PageHeader")
        b.Kind = TBandKind::PageHeader;
    else if (type == "MasterData")
        b.Kind = TBandKind::MasterData;
    else if (type == "PageFooter")
        b.Kind = TBandKind::PageFooter;
    else
        Fault(where, "unknown band type \"" + type + "\"");
    b.DataSet = LayoutText(aBand, "dataSet", "", where);
    // The data set decides how often the band is repeated, so a data band cannot do without one.
    // For the other kinds the name is stored but not required.
    if (b.Kind == TBandKind::MasterData && b.DataSet.empty())
        Fault(where, "a MasterData band needs \"dataSet\"");
    b.Height = Number(aBand, "height", 0, where);
    // "objects" may be absent: the band is then blank space of its height.
    auto it = aBand.find("objects");
    if (it != aBand.end()) {
        if (!it->is_array()) Fault(where, "\"objects\" is not an array");
        for (const json& o : *it)
            b.Objects.push_back(ReadObject(o, aPageFont, where));
    }
    return b;
}

// aIndex counts from 0 and the fault texts from 1.
TLayoutPage ReadPage(const json& aPage, size_t aIndex) {
    std::string where = "page " + std::to_string(aIndex + 1);
    if (!aPage.is_object()) Fault(where, "not a JSON object");
    TLayoutPage p;
    // The defaults here and below are the initial values of TLayoutPage, so they are kept in one
    // place, the header.
    p.Name = LayoutText(aPage, "name", p.Name, where);
    p.PaperWidth = Number(aPage, "paperWidth", p.PaperWidth, where);
    p.LeftMargin = Number(aPage, "leftMargin", p.LeftMargin, where);
    p.RightMargin = Number(aPage, "rightMargin", p.RightMargin, where);
    p.TopMargin = Number(aPage, "topMargin", p.TopMargin, where);
    p.BottomMargin = Number(aPage, "bottomMargin", p.BottomMargin, where);
    // Keeps ContentWidth above zero for the drawing code. The default page leaves 80 - 3 - 3 = 74
    // mm; margins of 40 and 40 on the same paper are refused.
    if (p.PaperWidth <= p.LeftMargin + p.RightMargin) Fault(where, "the margins leave no room on the paper");
    // Must come before the bands, since p.Font is the default for their memos.
    p.Font = ReadFont(aPage, TLayoutFont{}, where);
    // The key is required, but its array may be empty, unlike "pages".
    const json& bands = Member(aPage, "bands", where);
    if (!bands.is_array()) Fault(where, "\"bands\" is not an array");
    for (const json& b : bands)
        p.Bands.push_back(ReadBand(b, p.Font, where));
    return p;
}

} // namespace

// Searches pages, bands and objects in file order and returns the first match, so a later object
// of the same name is not reachable this way. The layout keeps ownership. The pointer outlives a
// move of the vectors, because the objects are held by unique_ptr, but not the destruction of the
// layout.
TLayoutObject* TTicketLayout::FindObject(const std::string& aName) {
    for (auto& page : Pages)
        for (auto& band : page.Bands)
            for (auto& o : band.Objects)
                if (o->Name == aName) return o.get();
    return nullptr;
}

TTicketLayout ParseTicketLayout(const std::string& aText) {
    // The false turns off the parser's own exceptions; bad text comes back as a discarded value
    // and gets the same kind of message as other faults.
    json doc = json::parse(aText, nullptr, false);
    if (doc.is_discarded() || !doc.is_object()) Fault("layout", "not a JSON object");
    if (LayoutText(doc, "format", "", "layout") != LayoutFormatName)
        Fault("layout", std::string("\"format\" is not \"") + LayoutFormatName + "\"");
    auto version = doc.find("version");
    // The type is tested before the value is read, so "1" and 1.0 are refused although they look
    // like the right version.
    if (version == doc.end() || !version->is_number_integer() || version->get<int>() != LayoutFormatVersion)
        Fault("layout", "\"version\" is not " + std::to_string(LayoutFormatVersion));
    const json& pages = Member(doc, "pages", "layout");
    if (!pages.is_array() || pages.empty()) Fault("layout", "\"pages\" is not a non-empty array");
    TTicketLayout layout;
    for (size_t i = 0; i < pages.size(); ++i)
        layout.Pages.push_back(ReadPage(pages[i], i));
    return layout;
}

TTicketLayout LoadTicketLayout(const std::string& aPath) {
    std::ifstream in(aPath, std::ios::binary);
    if (!in) throw std::runtime_error("Cannot open the layout file \"" + aPath + "\"");
    // An empty file gives an empty text here, which ParseTicketLayout then refuses as not being a
    // JSON object.
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad()) throw std::runtime_error("Cannot read the layout file \"" + aPath + "\"");
    try {
        return ParseTicketLayout(text.str());
    } catch (const std::exception& e) {
        // Puts the path before the place found by the readers, as in: The layout file "x.fr3" is
        // not valid: page 1: "bands" is missing.
        throw std::runtime_error("The layout file \"" + aPath + "\" is not valid: " + e.what());
    }
}
