/*
 * Fills a ticket layout with data and draws it as a PDF or an image. The order is load, prepare,
 * then export or print: preparing evaluates the memo texts and repeats the data bands, and drawing
 * uses only that result and no longer asks the data set. Prepared pages point into FLayout, so the
 * layout must stay in place as long as they are used. Drawing works in pixels at 96 dpi, and each
 * output scales the painter to its own resolution.
 */
#include "printing/TicketReport.h"

#include "printing/CupsQueue.h"

#include <QBuffer>
#include <QFile>
#include <QFont>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace {

// Inner gaps of a memo between its frame and its text, in pixels.
constexpr double MemoGapX = 2;
constexpr double MemoGapY = 1;
// PDF output resolution; the page is vector, this only sets the precision of positions.
constexpr int PdfResolution = 1200;

// CR LF must be replaced first; otherwise its CR would become a second line break.
QString DrawableText(const std::string& aText) {
    QString s = QString::fromStdString(aText);
    s.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    s.replace(QChar('\r'), QChar('\n'));
    return s;
}

// Measuring and drawing both take their flags from here. If they differed, a stretched memo could
// get a height that does not fit its wrapped text.
int TextFlags(const TLayoutObject& aMemo) {
    int flags = Qt::AlignTop;
    switch (aMemo.HAlign) {
    case THorzAlign::Left:
        flags |= Qt::AlignLeft;
        break;
    case THorzAlign::Right:
        flags |= Qt::AlignRight;
        break;
    case THorzAlign::Center:
        flags |= Qt::AlignHCenter;
        break;
    }
    if (aMemo.WordWrap) flags |= Qt::TextWordWrap;
    return flags;
}

// The object's left edge and width inside a band of aContentWidth pixels.
std::pair<double, double> Placement(const TLayoutObject& aObject, double aContentWidth) {
    // "left" counts only for None. The default page is about 279.7 pixels wide between its
    // margins, so an object 100 wide starts at 179.7 for Right and at 89.8 for Center. One wider
    // than the band starts left of it.
    switch (aObject.Align) {
    case TObjectAlign::Width:
        return {0, aContentWidth};
    case TObjectAlign::Left:
        return {0, aObject.Width};
    case TObjectAlign::Right:
        return {aContentWidth - aObject.Width, aObject.Width};
    case TObjectAlign::Center:
        return {(aContentWidth - aObject.Width) / 2, aObject.Width};
    case TObjectAlign::None:
        break;
    }
    return {aObject.Left, aObject.Width};
}

// Wraps the text at the width left between the side gaps, at least 1 pixel, in a box so high that
// it sets no limit. The gaps above and below are added back: a text 28 pixels high needs 30.
double MemoTextHeight(const TLayoutObject& aMemo, const std::string& aText, double aWidth) {
    QFontMetricsF fm(LayoutQFont(aMemo.Font));
    QRectF r = fm.boundingRect(QRectF(0, 0, std::max(1.0, aWidth - 2 * MemoGapX), 1e6), TextFlags(aMemo),
                               DrawableText(aText));
    return r.height() + 2 * MemoGapY;
}

std::string Trim(const std::string& aText) {
    size_t b = aText.find_first_not_of(" \t");
    if (b == std::string::npos) return {};
    size_t e = aText.find_last_not_of(" \t");
    return aText.substr(b, e - b + 1);
}

} // namespace

QFont LayoutQFont(const TLayoutFont& aFont) {
    QFont f(QString::fromStdString(aFont.Name));
    // Whole pixels are needed and 0 is not a valid size, so 11.5 becomes 12 and 0.3 becomes 1.
    // Pixels rather than points keep the size independent of the output device; the painter's
    // scale does the rest.
    f.setPixelSize(std::max(1, static_cast<int>(std::lround(aFont.Size))));
    f.setBold(aFont.Bold);
    f.setItalic(aFont.Italic);
    f.setStyleStrategy(QFont::PreferAntialias);
    return f;
}

void RequireGuiApplication() {
    // The cast gives null both when there is no application and when it is a plain
    // QCoreApplication, which cannot supply fonts.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        throw std::runtime_error(
            "Ticket rendering needs the Qt GUI application (headless: QT_QPA_PLATFORM=offscreen)");
}

// Everything old is dropped before reading, so when loading throws, the report is left empty and
// not loaded instead of keeping the previous layout.
void TTicketReport::LoadFromFile(const std::string& aPath) {
    Clear();
    FLayout = LoadTicketLayout(aPath);
    FLoaded = true;
}

// The prepared pages go first, because they hold pointers into the layout that is replaced next.
void TTicketReport::Clear() {
    FPreparedPages.clear();
    FPrepared = false;
    FLayout = TTicketLayout{};
    FLoaded = false;
}

// Copies what steers a report but not its layout or prepared pages. Texts prepared earlier keep
// the values they were given.
void TTicketReport::AssignSettings(const TTicketReport& aOther) {
    ReportName = aOther.ReportName;
    PrintOptions = aOther.PrintOptions;
    OnGetValue = aOther.OnGetValue;
    DataSet = aOther.DataSet;
}

// Replaces each [expression] by its value: [DataSet.Field] (the field name may be quoted) reads the
// current record of the data set, any other [Name] is a report variable.
std::string TTicketReport::Evaluate(const std::string& aText) const {
    std::string out;
    size_t pos = 0;
    while (pos < aText.size()) {
        size_t open = aText.find('[', pos);
        // A "[" without a matching "]" is no expression: the rest of the text is copied as it
        // stands.
        size_t close = open == std::string::npos ? std::string::npos : aText.find(']', open + 1);
        if (close == std::string::npos) {
            out += aText.substr(pos);
            break;
        }
        out += aText.substr(pos, open - pos);
        std::string expr = Trim(aText.substr(open + 1, close - open - 1));
        // The dot decides the kind of expression. [Items."Name"] splits into the set Items and the
        // field Name, without its quotes; a variable whose name has a dot would not reach
        // OnGetValue.
        size_t dot = expr.find('.');
        if (dot != std::string::npos) {
            std::string set = expr.substr(0, dot);
            std::string field = Trim(expr.substr(dot + 1));
            if (field.size() >= 2 && field.front() == '"' && field.back() == '"')
                field = field.substr(1, field.size() - 2);
            // A wrong set name is a fault in the layout and throws, while an unset callback gives
            // an empty value.
            if (!DataSet || DataSet->Name != set)
                throw std::runtime_error("Unknown data set \"" + set + "\"");
            out += DataSet->GetValue ? DataSet->GetValue(field) : std::string();
        } else if (OnGetValue) {
            out += OnGetValue(expr);
        }
        // Goes on behind the bracket in the source text, so a value that itself contains brackets
        // is not evaluated again.
        pos = close + 1;
    }
    return out;
}

// Texts gets one entry for each object, an empty one for a line, because BandHeight and RenderPage
// look texts up by the object's index.
TTicketReport::TPreparedBand TTicketReport::PrepareBand(const TLayoutBand& aBand) const {
    TPreparedBand prepared;
    prepared.Band = &aBand;
    for (const auto& o : aBand.Objects)
        prepared.Texts.push_back(o->Kind == TLayoutObjectKind::Memo ? Evaluate(o->Text) : std::string());
    return prepared;
}

void TTicketReport::PrepareReport(bool aClearLastReport) {
    if (!FLoaded) throw std::runtime_error("The report has no layout");
    // With false, the new pages are added behind those already prepared, so several tickets can
    // share one document.
    if (aClearLastReport) FPreparedPages.clear();
    for (const TLayoutPage& page : FLayout.Pages) {
        TPreparedPage prepared;
        prepared.Page = &page;
        // The outer loop over kinds puts headers before data and data before footers, whatever
        // their order in the file. One band of each kind and 3 records give 1 + 3 + 1 = 5 prepared
        // bands.
        for (TBandKind kind : {TBandKind::PageHeader, TBandKind::MasterData, TBandKind::PageFooter}) {
            for (const TLayoutBand& band : page.Bands) {
                if (band.Kind != kind) continue;
                if (kind != TBandKind::MasterData) {
                    prepared.Bands.push_back(PrepareBand(band));
                    continue;
                }
                if (!DataSet || DataSet->Name != band.DataSet)
                    throw std::runtime_error("Unknown data set \"" + band.DataSet + "\"");
                // Each data band starts again at the first record, so two data bands both run
                // through the whole set, one after the other.
                if (DataSet->First) DataSet->First();
                // The end is tested before the first record is used: an empty set gives no band.
                // Without an Eof callback the set counts as empty.
                while (DataSet->Eof && !DataSet->Eof()) {
                    prepared.Bands.push_back(PrepareBand(band));
                    if (DataSet->Next) DataSet->Next();
                }
            }
        }
        FPreparedPages.push_back(std::move(prepared));
    }
    FPrepared = true;
}

// The band grows to its lowest object edge but does not shrink below its layout height: with
// height 20, a memo at top 2 whose text needs 44 gives 46. Objects below a stretched memo are not
// moved down.
double TTicketReport::BandHeight(const TPreparedBand& aBand, double aContentWidth) const {
    double height = aBand.Band->Height;
    for (size_t i = 0; i < aBand.Band->Objects.size(); ++i) {
        const TLayoutObject& o = *aBand.Band->Objects[i];
        double h = o.Height;
        if (o.Kind == TLayoutObjectKind::Memo && o.Stretch)
            h = std::max(h, MemoTextHeight(o, aBand.Texts[i], Placement(o, aContentWidth).second));
        height = std::max(height, o.Top + h);
    }
    return height;
}

// The paper has no fixed length, so the page is as long as its bands and margins; the default
// margins add 6 mm, about 22.7 pixels. The minimum of 1 keeps a page without content from having
// no height.
double TTicketReport::PageHeightPixels(const TPreparedPage& aPage) const {
    const TLayoutPage& page = *aPage.Page;
    double height = (page.TopMargin + page.BottomMargin) * PixelsPerMillimetre;
    for (const auto& band : aPage.Bands)
        height += BandHeight(band, page.ContentWidth());
    return std::max(height, 1.0);
}

// Expects the painter to be placed at the page's corner and scaled already. The bands advance by
// the same BandHeight that PageHeightPixels adds up, so the content ends where the page does.
void TTicketReport::RenderPage(QPainter& aPainter, const TPreparedPage& aPage) const {
    const TLayoutPage& page = *aPage.Page;
    const double contentWidth = page.ContentWidth();
    const double x0 = page.LeftMargin * PixelsPerMillimetre;
    double y = page.TopMargin * PixelsPerMillimetre;
    aPainter.setPen(QPen(Qt::black, 1));
    for (const auto& band : aPage.Bands) {
        const double bandHeight = BandHeight(band, contentWidth);
        for (size_t i = 0; i < band.Band->Objects.size(); ++i) {
            const TLayoutObject& o = *band.Band->Objects[i];
            auto [left, width] = Placement(o, contentWidth);
            if (o.Kind == TLayoutObjectKind::Line) {
                // Drawn from the top left to the bottom right corner of its box: height 0 gives a
                // horizontal line, width 0 a vertical one.
                aPainter.drawLine(QPointF(x0 + left, y + o.Top),
                                  QPointF(x0 + left + width, y + o.Top + o.Height));
                continue;
            }
            // Has to follow the same rule as BandHeight. A memo that does not stretch keeps its
            // height, and longer text is cut off by the clip below.
            double height =
                o.Stretch ? std::max(o.Height, MemoTextHeight(o, band.Texts[i], width)) : o.Height;
            QRectF frame(x0 + left, y + o.Top, width, height);
            QRectF textRect = frame.adjusted(MemoGapX, MemoGapY, -MemoGapX, -MemoGapY);
            // Save and restore confine the clip to this memo; without them it would also cut the
            // objects drawn next.
            aPainter.save();
            aPainter.setClipRect(frame);
            aPainter.setFont(LayoutQFont(o.Font));
            aPainter.drawText(textRect, TextFlags(o), DrawableText(band.Texts[i]));
            aPainter.restore();
        }
        y += bandHeight;
    }
}

QByteArray TTicketReport::ExportToPdf() {
    RequireGuiApplication();
    if (!FPrepared) throw std::runtime_error("The report is not prepared");
    QByteArray pdf;
    QBuffer buffer(&pdf);
    buffer.open(QIODevice::WriteOnly);
    {
        // The inner block ends the writer before the bytes are returned, since the PDF is complete
        // only then. The painter is declared after the writer and so is destroyed before it, also
        // when an exception leaves the block.
        QPdfWriter writer(&buffer);
        writer.setResolution(PdfResolution);
        writer.setCreator(QStringLiteral("Quelmar Server"));
        writer.setTitle(QString::fromStdString(ReportName));
        QPainter painter;
        for (size_t i = 0; i < FPreparedPages.size(); ++i) {
            const TPreparedPage& p = FPreparedPages[i];
            // The page size is in millimetres, so the height is converted back: 378 pixels are
            // about 100 mm.
            QSizeF size(p.Page->PaperWidth, PageHeightPixels(p) / PixelsPerMillimetre);
            // Set before begin for the first page and before newPage for later ones, because a
            // size applies to the page started next. ExactMatch keeps the size from being replaced
            // by a similar standard one.
            writer.setPageSize(QPageSize(size, QPageSize::Millimeter, QString(), QPageSize::ExactMatch));
            // The layout's margins are already part of RenderPage's positions; margins here would
            // shift the content a second time.
            writer.setPageMargins(QMarginsF(0, 0, 0, 0));
            if (i == 0) {
                if (!painter.begin(&writer)) throw std::runtime_error("Cannot start the PDF document");
            } else if (!writer.newPage()) {
                throw std::runtime_error("Cannot add a page to the PDF document");
            }
            // The reset keeps the scale of 1200 / 96 = 12.5 from multiplying with that of the
            // previous page.
            painter.resetTransform();
            painter.scale(PdfResolution / 96.0, PdfResolution / 96.0);
            RenderPage(painter, p);
        }
        // The painter is started by the first page, so with no pages it is not active.
        if (painter.isActive()) painter.end();
    }
    return pdf;
}

// Puts all prepared pages below one another in a single image, as wide as the widest page. At 96
// dpi, 80 mm of paper is 302.4 pixels and becomes 303.
QImage TTicketReport::RenderImage(double aDpi) {
    RequireGuiApplication();
    if (!FPrepared) throw std::runtime_error("The report is not prepared");
    const double scale = aDpi / 96.0;
    int width = 1, height = 0;
    for (const auto& p : FPreparedPages) {
        width =
            std::max(width, static_cast<int>(std::ceil(p.Page->PaperWidth * PixelsPerMillimetre * scale)));
        // Rounded up for each page, as the drawing loop does for top; rounding the sum instead
        // could cut the last page short.
        height += static_cast<int>(std::ceil(PageHeightPixels(p) * scale));
    }
    QImage image(width, std::max(height, 1), QImage::Format_RGB32);
    // QImage stores its resolution in dots per metre: 96 dpi becomes 3780.
    image.setDotsPerMeterX(static_cast<int>(std::lround(aDpi / 0.0254)));
    image.setDotsPerMeterY(static_cast<int>(std::lround(aDpi / 0.0254)));
    // A new QImage holds undefined pixels, and RenderPage paints no background.
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::TextAntialiasing);
    double top = 0;
    for (const auto& p : FPreparedPages) {
        painter.resetTransform();
        painter.translate(0, top);
        painter.scale(scale, scale);
        RenderPage(painter, p);
        top += std::ceil(PageHeightPixels(p) * scale);
    }
    return image;
}

void TTicketReport::SaveToPdf(const std::string& aPath) {
    // Exported before the file is opened, so a failed export does not truncate an existing file.
    QByteArray pdf = ExportToPdf();
    QFile file(QString::fromStdString(aPath));
    // A write that stores fewer bytes than the PDF has counts as a failure too.
    if (!file.open(QIODevice::WriteOnly) || file.write(pdf) != pdf.size())
        throw std::runtime_error("Cannot write \"" + aPath + "\"");
}

void TTicketReport::SaveToPng(const std::string& aPath, double aDpi) {
    if (!RenderImage(aDpi).save(QString::fromStdString(aPath), "PNG"))
        throw std::runtime_error("Cannot write \"" + aPath + "\"");
}

bool TTicketReport::Print() {
    if (PrintOptions.Printer.empty()) throw std::runtime_error("No printer is selected");
    QByteArray pdf = ExportToPdf();
    // The job id is dropped. Failures arrive as exceptions, so true means that the scheduler took
    // the document, not that paper has come out.
    SubmitPdfToQueue(PrintOptions.Printer, ReportName.empty() ? "Report" : ReportName, pdf);
    return true;
}
