// Shared helpers of the printing tests.
#pragma once

#include "printing/BonOrderItems.h"

#include <string>
#include <vector>

// Copies the shipped layout files "BonTicket.fr3" and "BonTicketBar.fr3" into the current folder.
void InstallDefaultLayouts();
// Removes both layout files and their copies from the current folder.
void RemoveLayouts();
// The text of the host log of this month in the current folder.
std::string HostLogText();
// The messages of the host log from byte aFrom on, without their time stamps.
std::vector<std::string> HostLogMessages(size_t aFrom);

// An order item whose product exists; aKitchen puts it on the kitchen ticket.
TBonOrderItem Item(const std::string& aName, long double aCountNew, int aCourse = 1, int aSubGroup = 0,
                   bool aKitchen = true, int aProductId = 1);
