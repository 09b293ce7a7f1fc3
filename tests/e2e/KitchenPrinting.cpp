/*
 * Chooses the ini lines for kitchen tickets: with a CUPS test server they turn printing on,
 * otherwise off, and a missing server fails the test only where CUPS is required.
 */
#include "KitchenPrinting.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>

std::string KitchenPrintingSettings(const std::string& aServerFolder, TCupsTestServer*& aCups) {
    aCups = TCupsTestServer::Get();
    if (aCups) {
        // copy_file throws if the layout is already there.
        for (const char* layout : {"BonTicket.fr3", "BonTicketBar.fr3"})
            std::filesystem::copy_file(std::string(QUELMAR_SOURCE_DIR) + "/layouts/" + layout,
                                       aServerFolder + "/" + layout);
        return "ForceBonPrint=1\nBonsPrinter=zebra\n";
    }
    if (TCupsTestServer::Required())
        ADD_FAILURE() << "Kitchen tickets cannot be printed: " << TCupsTestServer::Reason();
    else
        std::cout << "Kitchen tickets are not printed: " << TCupsTestServer::Reason() << std::endl;
    return "ForceBonPrint=0\n";
}
