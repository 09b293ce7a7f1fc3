// "ListProductsInDesk": what stands on a desk, as the terminals show it (items grouped into lines,
// the desk's discounts and note). "StornoProductInDesk": cancels confirmed pieces of an item,
// reports the cancellation to the cloud and sends the desk's new content to the other terminals.
#pragma once

#include "api/TerminalProcessor.h"

// The desk's items grouped into the lines the terminals show: one line per product, name, VAT,
// price, item discount and half flag, with the summed counts; the other columns come from the
// line's newest row, whose id the line carries. Newest lines first.
inline constexpr const char* DeskLinesSelect =
    "SELECT MAX(`i`.`id`) AS `id`, `i`.`id_desk`, `i`.`id_order`, `i`.`id_product`, `i`.`id_group`, "
    "`i`.`id_sub_group`, `i`.`name`, `i`.`price`, `i`.`vat`, `i`.`vat_type`, SUM(`i`.`count`) AS `count`, "
    "SUM(`i`.`closed_count`) AS `closed_count`, `i`.`in_stocks`, `i`.`is_takeaway`, `i`.`is_half`, "
    "`i`.`discount_type`, `i`.`discount`, `i`.`real_discount`, `i`.`discount_created_by`, `i`.`updated_at`, "
    "`c`.`color` AS `color` "
    "FROM `orders_items` AS `i` LEFT JOIN `products` AS `p` ON `p`.`id` = `i`.`id_product` "
    "LEFT JOIN `categories` AS `c` ON `c`.`id` = `p`.`id_category` "
    "WHERE `i`.`id_desk` = ? "
    "GROUP BY `i`.`id_product`, `i`.`name`, `i`.`vat`, `i`.`price`, `i`.`real_discount`, `i`.`is_half` "
    "ORDER BY `id` DESC";

class TProcessorProductInDesk : public TTerminalProcessor {
  public:
    using TTerminalProcessor::TTerminalProcessor;
    bool Execute() override;

  private:
    bool ListProductsInDesk();
    bool StornoProductInDesk();
    // "status" true, "items", "desk_id", "desk_name", "updated_at", "discounts", "note". A desk id
    // that names no desk gives the content of an empty desk 0: the rows of desk 0 are the items of
    // paid orders and are never listed.
    void AddDeskContent(int aIDDesk);
    void LogListed();
};
