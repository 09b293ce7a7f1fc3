// The ticket report engine: loads a layout file, prepares the report from a user data set and
// report variables, and renders it with QPainter to a CUPS queue, a PDF or a PNG image.
//
// Preparing evaluates every text once (so a variable with a side effect, like the ticket counter,
// is read once per ticket); the geometry is taken when rendering, so a layout adapted after
// preparing (paper width, margins, font sizes) shows in the output.
#pragma once

#include "printing/TicketLayout.h"

#include <QByteArray>
#include <QFont>
#include <QImage>

#include <functional>
#include <string>
#include <vector>

// A data set the report walks for its MasterData band.
struct TReportDataSet {
    std::string Name;
    std::function<void()> First;
    std::function<void()> Next;
    std::function<bool()> Eof;
    std::function<std::string(const std::string& aFieldName)> GetValue;
};

struct TReportPrintOptions {
    std::string Printer; // the CUPS queue
    bool ShowDialog = true;
};

class TTicketReport {
  public:
    std::string ReportName;
    TReportPrintOptions PrintOptions;
    // Value of a report variable ([Name] in a memo's text).
    std::function<std::string(const std::string& aName)> OnGetValue;
    // The data set of the MasterData band; not owned.
    const TReportDataSet* DataSet = nullptr;

    // Replaces the layout with the file's; throws std::runtime_error when it cannot be loaded, leaving
    // the report without a layout.
    void LoadFromFile(const std::string& aPath);
    bool IsLoaded() const { return FLoaded; }
    TTicketLayout& Layout() { return FLayout; }
    TLayoutObject* FindObject(const std::string& aName) { return FLayout.FindObject(aName); }

    // Evaluates the bands over the data set; throws on a fault (no layout, unknown data set).
    void PrepareReport(bool aClearLastReport = true);
    bool IsPrepared() const { return FPrepared; }

    // Prints the prepared report on the queue PrintOptions.Printer; answers true when the queue took the
    // job. Throws on a failure.
    bool Print();
    // The prepared report as a PDF document and as an image at aDpi dots per inch.
    QByteArray ExportToPdf();
    QImage RenderImage(double aDpi);
    void SaveToPdf(const std::string& aPath);
    void SaveToPng(const std::string& aPath, double aDpi = 203);

    // Forgets the layout and the prepared report.
    void Clear();
    // Takes over the settings of another report: name, print options, callbacks and data set.
    void AssignSettings(const TTicketReport& aOther);

  private:
    struct TPreparedBand {
        const TLayoutBand* Band = nullptr;
        std::vector<std::string> Texts; // one per object of the band
    };
    struct TPreparedPage {
        const TLayoutPage* Page = nullptr;
        std::vector<TPreparedBand> Bands;
    };

    std::string Evaluate(const std::string& aText) const;
    TPreparedBand PrepareBand(const TLayoutBand& aBand) const;
    double BandHeight(const TPreparedBand& aBand, double aContentWidth) const;
    double PageHeightPixels(const TPreparedPage& aPage) const;
    void RenderPage(class QPainter& aPainter, const TPreparedPage& aPage) const;

    TTicketLayout FLayout;
    bool FLoaded = false;
    bool FPrepared = false;
    std::vector<TPreparedPage> FPreparedPages;
};

// Throws std::runtime_error when no Qt GUI application exists: fonts and painting need one (headless it
// runs on the "offscreen" platform).
void RequireGuiApplication();

// The Qt font of a layout font (its size is a pixel height).
QFont LayoutQFont(const TLayoutFont& aFont);
