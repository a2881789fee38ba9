// The benchmark program. Targets are comparisons, so each run ends with the
// ratios of named pairs measured in the same run: a pair is named without
// the fixed iteration and repetition counts (the small run changes them);
// a repeated benchmark counts with its median, or the statistic the pair
// names ("_p95"). In the small run (bench_database.hpp), whose sizes may
// change a benchmark's arguments, a pair whose two benchmarks did not both
// run, as when one was renamed, fails the program, as does a benchmark that
// stops with an error.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "bench_database.hpp"
#include "core/async/heap_release.hpp"

namespace {

// One comparison to print at the end of a run. The two names are looked up as plain text in what
// RatioReporter collected, and the figure is measured time divided by baseline time: 1.00 means
// equal, 2.00 means the measured side took twice as long. The pointers refer to string literals,
// so nothing here owns memory.
struct Ratio {
  // Only printed, never looked up, so its wording can change freely. By custom it names the
  // measured side, a slash, then the baseline, in the order of the division.
  const char* label;
  // The name as the library reports it, less the iteration and repetition counts. Arguments stay
  // in, as in "BM_PinSignIn/users:50/right:1", and so does the suffix the library adds for the
  // clock: a benchmark registered with real or manual time is found only with "/real_time" or
  // "/manual_time" at its end. A statistic such as "_p95" comes after all of that.
  const char* measured;
  // Follows the same naming rules as the measured side. Several pairs may share one baseline: the
  // eighteen PIN sign-in pairs all divide by the single BM_OneBcryptVerification, which therefore
  // runs once for all of them.
  const char* baseline;
};

// The pairs are printed in this order. Nothing ties these strings to the registered benchmarks at
// compile time, so renaming a benchmark, changing its arguments or switching its clock means
// editing its pairs too. In a full run a pair without both figures is passed over silently; only
// an unfiltered small run can report one. A benchmark may appear in several pairs, as
// BM_Reports21Month100k does, once against the bare sums and once against plain SQL on the raw
// date range.
const Ratio kRatios[] = {
    {"command road / direct call", "BM_ThroughTheRoad", "BM_DirectOperation"},
    {"get_brands: LAN / served page, HTTP on both", "BM_LanSmallRead/real_time", "BM_PageSmallRead/real_time"},
    {"create_sale of one line: LAN / served page, HTTP on both", "BM_LanCreateSale/real_time", "BM_PageCreateSale/real_time"},
    {"A4 PDF: engine through the browser / plain Chromium print", "BM_EnginePdfThroughBrowser",
     "BM_PlainChromiumPrint"},
    {"sale request: decode text / nlohmann parse", "BM_SaleRequestDecodeText",
     "BM_SaleRequestNlohmannParse"},
    {"sale request: parse+decode value / nlohmann parse", "BM_SaleRequestDecodeValue",
     "BM_SaleRequestNlohmannParse"},
    {"sale request: encode text / nlohmann dump", "BM_SaleRequestEncodeText",
     "BM_SaleRequestNlohmannDump"},
    {"sale request: encode value / nlohmann dump", "BM_SaleRequestEncodeValue",
     "BM_SaleRequestNlohmannDump"},
    {"open and migrate / open (10,000 products, 100,000 sales)", "BM_OpenAndMigrate",
     "BM_OpenWithoutMigrating"},
    {"start-up to the first answer, 10,000 sales / a schema-reading open of the file",
     "BM_StartupToFirstAnswer/10k_sales/manual_time", "BM_SchemaReadingOpen/10k_sales/manual_time"},
    {"start-up to the first answer, 100,000 sales / a schema-reading open of the file",
     "BM_StartupToFirstAnswer/100k_sales/manual_time", "BM_SchemaReadingOpen/100k_sales/manual_time"},
    {"start-up to the first answer, 100,000 sales / sqlite3 FILE 'select 1'",
     "BM_StartupToFirstAnswer/100k_sales/manual_time", "BM_SqliteSelectOne/100k_sales/manual_time"},
    {"start-up to the first answer, 100,000 sales, 300,000 outbox events / a schema-reading open of the file",
     "BM_StartupToFirstAnswer/100k_sales_300k_events/manual_time",
     "BM_SchemaReadingOpen/100k_sales_300k_events/manual_time"},
    {"PIN sign-in, 1 user, right PIN / one bcrypt check", "BM_PinSignIn/users:1/right:1",
     "BM_OneBcryptVerification"},
    {"PIN sign-in, 1 user, wrong PIN / one bcrypt check", "BM_PinSignIn/users:1/right:0",
     "BM_OneBcryptVerification"},
    {"PIN sign-in, 50 users, right PIN / one bcrypt check", "BM_PinSignIn/users:50/right:1",
     "BM_OneBcryptVerification"},
    {"PIN sign-in, 50 users, wrong PIN / one bcrypt check", "BM_PinSignIn/users:50/right:0",
     "BM_OneBcryptVerification"},
    {"PIN sign-in, 200 users, right PIN / one bcrypt check", "BM_PinSignIn/users:200/right:1",
     "BM_OneBcryptVerification"},
    {"PIN sign-in, 200 users, wrong PIN / one bcrypt check", "BM_PinSignIn/users:200/right:0",
     "BM_OneBcryptVerification"},
    {"PIN sign-in, first sign-in, no lookups stored, 1 user, right PIN / one bcrypt check",
     "BM_PinSignInWithoutLookups/users:1/right:1/real_time", "BM_OneBcryptVerification"},
    {"PIN sign-in, first sign-in, no lookups stored, 1 user, wrong PIN / one bcrypt check",
     "BM_PinSignInWithoutLookups/users:1/right:0/real_time", "BM_OneBcryptVerification"},
    {"PIN sign-in, first sign-in, no lookups stored, 50 users, right PIN / one bcrypt check",
     "BM_PinSignInWithoutLookups/users:50/right:1/real_time", "BM_OneBcryptVerification"},
    {"PIN sign-in, first sign-in, no lookups stored, 50 users, wrong PIN / one bcrypt check",
     "BM_PinSignInWithoutLookups/users:50/right:0/real_time", "BM_OneBcryptVerification"},
    {"PIN sign-in, first sign-in, no lookups stored, 200 users, right PIN / one bcrypt check",
     "BM_PinSignInWithoutLookups/users:200/right:1/real_time", "BM_OneBcryptVerification"},
    {"PIN sign-in, first sign-in, no lookups stored, 200 users, wrong PIN / one bcrypt check",
     "BM_PinSignInWithoutLookups/users:200/right:0/real_time", "BM_OneBcryptVerification"},
    {"PIN sign-in, after each user's first sign-in, 1 user, right PIN / one bcrypt check",
     "BM_PinSignInAfterFirst/users:1/right:1/real_time", "BM_OneBcryptVerification"},
    {"PIN sign-in, after each user's first sign-in, 1 user, wrong PIN / one bcrypt check",
     "BM_PinSignInAfterFirst/users:1/right:0/real_time", "BM_OneBcryptVerification"},
    {"PIN sign-in, after each user's first sign-in, 50 users, right PIN / one bcrypt check",
     "BM_PinSignInAfterFirst/users:50/right:1/real_time", "BM_OneBcryptVerification"},
    {"PIN sign-in, after each user's first sign-in, 50 users, wrong PIN / one bcrypt check",
     "BM_PinSignInAfterFirst/users:50/right:0/real_time", "BM_OneBcryptVerification"},
    {"PIN sign-in, after each user's first sign-in, 200 users, right PIN / one bcrypt check",
     "BM_PinSignInAfterFirst/users:200/right:1/real_time", "BM_OneBcryptVerification"},
    {"PIN sign-in, after each user's first sign-in, 200 users, wrong PIN / one bcrypt check",
     "BM_PinSignInAfterFirst/users:200/right:0/real_time", "BM_OneBcryptVerification"},
    {"import of 10,000 products / plain SQLite", "BM_BulkImportProducts10k",
     "BM_BulkImportProducts10kBaseline"},
    {"import of 1,000 combos of three items / plain SQLite", "BM_ImportCombos1k",
     "BM_ImportCombos1kBaseline"},
    {"stock adjustment on 100,000 products / plain SQLite", "BM_AdjustStock100k",
     "BM_AdjustStock100kBaseline"},
    {"invoice number reservation with 100,000 numbered sales / indexed MAX, update, upsert",
     "BM_ReserveFiscalSequential100k", "BM_ReserveFiscalSequential100kBaseline"},
    {"cash summary beside 200,000 sales / plain SQLite on the box's rows", "BM_CashRegisterSummary200k",
     "BM_CashRegisterSummary200kBaseline"},
    {"cash withdrawal beside 200,000 sales / plain SQLite on the box's rows", "BM_CashWithdrawal200k",
     "BM_CashWithdrawal200kBaseline"},
    {"client picker over 100,000 clients / plain SQLite", "BM_FetchClients100k", "BM_FetchClients100kBaseline"},
    {"box list page of 20 of 2,000 boxes, 200,000 sales / plain SQLite, one sum a box",
     "BM_ListBoxes2kBoxes200kSales", "BM_ListBoxes2kBoxes200kSalesBaseline"},
    {"A4 box report, 5,000 payments and 500 movements / plain SQLite reading the same rows",
     "BM_BoxReportA4Html5kPayments", "BM_BoxReportA4Html5kPaymentsBaseline"},
    {"invoice_queue_count, 20,000 pending invoices, one in five marked / its statements on plain SQLite",
     "BM_InvoiceQueueCount20k", "BM_InvoiceQueueCount20kBaseline"},
    {"invoice_queue_count, 200,000 invoices and 20,000 credit notes / its statements on plain SQLite",
     "BM_InvoiceQueueCount200k", "BM_InvoiceQueueCount200kBaseline"},
    {"queue pass with nothing due, 200,000 invoices / its statements on plain SQLite",
     "BM_InvoiceQueuePassNothingDue200k", "BM_InvoiceQueuePassNothingDue200kBaseline"},
    {"fiscal answer stored and applied beside 100,000 sales, 200,000 applied receipts / one insert and one "
     "update in one transaction",
     "BM_StoreFiscalReceipt200k", "BM_StoreFiscalReceipt200kBaseline"},
    {"local context, 50 warehouses, 40 payment methods, 20 issuers / plain SQLite, same statements",
     "BM_LoadLocalContext50Warehouses", "BM_LoadLocalContext50WarehousesBaseline"},
    {"create_sale, 10 lines, cash control on, 10,000 products / plain SQLite, same rows in one transaction",
     "BM_CreateSale10Lines10kProducts", "BM_CreateSale10Lines10kProductsBaseline"},
    {"create_sale served, 10 lines, cash control on, 10,000 products / a plain HTTP server writing the same rows in one "
     "transaction",
     "BM_ServedCreateSale10Lines10kProducts/real_time", "BM_ServedCreateSale10Lines10kProductsBaseline/real_time"},
    {"create_sale served, 10 lines, 10,000 products, sale after sale beside the plain HTTP server's on the same disk / "
     "the plain server's",
     "BM_ServedCreateSale10LinesSideBySide/manual_time", "BM_ServedCreateSale10LinesSideBySideBaseline/manual_time"},
    {"create_sale served, 10 lines, beside 100 open orders of 10 lines, sale after sale beside the plain HTTP "
     "server's on a file of the same orders / the plain server's",
     "BM_ServedCreateSale10LinesBesideOpenOrders/100/manual_time",
     "BM_ServedCreateSale10LinesBesideOpenOrdersBaseline/100/manual_time"},
    {"create_sale served, 10 lines, beside 500 open orders of 10 lines, sale after sale beside the plain HTTP "
     "server's on a file of the same orders / the plain server's",
     "BM_ServedCreateSale10LinesBesideOpenOrders/500/manual_time",
     "BM_ServedCreateSale10LinesBesideOpenOrdersBaseline/500/manual_time"},
    {"create_sale served, 10 lines, while another tab's top products of a year of 100,000 sales runs, block after "
     "block beside blocks alone / the same alone",
     "BM_ServedCreateSaleBesideYearTopProducts/manual_time", "BM_ServedCreateSaleBesideYearTopProductsAlone/manual_time"},
    {"start-up requeue of dismissed sale events, 100,000 sales, 300,000 events, none dismissed / bare count of "
     "dismissed rows",
     "BM_StartupSaleRequeue300kEvents", "BM_StartupSaleRequeue300kEventsBaseline"},
    {"fetch_products p95, word search, page of 50 of 100,000 products / plain SQLite, every product tested",
     "BM_FetchProducts100kWord_p95",
     "BM_FetchProducts100kWordBaseline_p95"},
    {"fetch_products p95, blank search, page of 50 of 100,000 products / plain SQLite, every product tested",
     "BM_FetchProducts100kBlank_p95",
     "BM_FetchProducts100kBlankBaseline_p95"},
    {"served fetch_products p95, blank search, page of 50 of 100,000 products / plain SQLite, every product tested",
     "BM_ServedBlankSearch_p95", "BM_FetchProducts100kBlankBaseline_p95"},
    {"fetch_products p95, two-letter search, page of 50 of 100,000 products / plain SQLite, every product tested",
     "BM_FetchProducts100kTwoLetters_p95",
     "BM_FetchProducts100kTwoLettersBaseline_p95"},
    {"fetch_products p95, a word in most products, page of 50 of 100,000 products / plain SQLite, every product "
     "tested",
     "BM_FetchProducts100kBroadWord_p95", "BM_FetchProducts100kBroadWordBaseline_p95"},
    {"fetch_products p95, a word in most products, right after a product was renamed, page of 50 of 100,000 "
     "products / plain SQLite, every product tested",
     "BM_FetchProducts100kBroadWordAfterAnEdit_p95", "BM_FetchProducts100kBroadWordBaseline_p95"},
    {"served fetch_products, median, a word in most products, right after another connection renamed a product, "
     "page of 50 of 100,000 products / plain SQLite, the same statements after the same rename",
     "BM_ServedBroadWordAfterAnEditElsewhere", "BM_FetchProducts100kBroadWordAfterAnEditElsewhereBaseline"},
    {"served fetch_products p95, a word in most products, right after another connection renamed a product, "
     "page of 50 of 100,000 products / plain SQLite, the same statements after the same rename",
     "BM_ServedBroadWordAfterAnEditElsewhere_p95", "BM_FetchProducts100kBroadWordAfterAnEditElsewhereBaseline_p95"},
    {"fetch_products p95, two letters in most products, page of 50 of 100,000 products / plain SQLite, every "
     "product tested",
     "BM_FetchProducts100kBroadTwoLetters_p95", "BM_FetchProducts100kBroadTwoLettersBaseline_p95"},
    {"served fetch_products p95, a word in most products, page of 50 of 100,000 products / plain SQLite, every "
     "product tested",
     "BM_ServedBroadWord_p95", "BM_FetchProducts100kBroadWordBaseline_p95"},
    {"served fetch_products p95, two letters in most products, page of 50 of 100,000 products / plain SQLite, "
     "every product tested",
     "BM_ServedBroadTwoLetters_p95", "BM_FetchProducts100kBroadTwoLettersBaseline_p95"},
    {"find_product_by_exact_code among 100,000 products / plain SQLite, same statements",
     "BM_FindProductByExactCode100k", "BM_FindProductByExactCode100kBaseline"},
    {"resolve_product_code_match among 100,000 products / plain SQLite, prefixes cut from every code",
     "BM_ResolveProductCodeMatch100k", "BM_ResolveProductCodeMatch100kBaseline"},
    {"create_backup of 1,000 sales / sqlite3 .backup of the same file", "BM_CreateBackup/1k_sales",
     "BM_SqliteShellBackup/1k_sales"},
    {"create_backup of 100,000 sales / sqlite3 .backup of the same file", "BM_CreateBackup/100k_sales",
     "BM_SqliteShellBackup/100k_sales"},
    {"create_backup of 400,000 sales / sqlite3 .backup of the same file", "BM_CreateBackup/400k_sales",
     "BM_SqliteShellBackup/400k_sales"},
    {"get_payables page of 50 of 100,000 purchases / plain SQLite, same statements", "BM_GetPayablesPage100k",
     "BM_GetPayablesPage100kBaseline"},
    {"get_purchases search over 100,000 purchases / plain SQLite, same statements", "BM_GetPurchasesSearch100k",
     "BM_GetPurchasesSearch100kBaseline"},
    {"list_purchases_expenses search over 50,000 purchases and 50,000 expenses / plain SQLite, same rows",
     "BM_ListPurchasesExpensesSearch50k", "BM_ListPurchasesExpensesSearch50kBaseline"},
    {"fetch_active_orders of 200 orders of 10 lines among 20,000 sales / plain SQLite, same rows",
     "BM_FetchActiveOrders200/among_20k_sales", "BM_FetchActiveOrders200Baseline/among_20k_sales"},
    {"fetch_active_orders of 200 orders of 10 lines among 200,000 sales / plain SQLite, same rows",
     "BM_FetchActiveOrders200/among_200k_sales", "BM_FetchActiveOrders200Baseline/among_200k_sales"},
    {"catalogue pull of 100,000 products through 200 product pages / plain upserts in transactions of 500, "
     "index built once a page",
     "BM_CataloguePullThroughPages/real_time", "BM_CatalogueUpsertsBaseline/real_time"},
    {"catalogue pull of 100,000 products, round after round beside its plain upserts on the same disk / the plain "
     "upserts",
     "BM_CataloguePullSideBySide/manual_time", "BM_CataloguePullSideBySideBaseline/manual_time"},
    {"second catalogue pull of the same 100,000 products / the same upserts onto the catalogue",
     "BM_CataloguePullAgain/real_time", "BM_CatalogueUpsertsAgainBaseline/real_time"},
    {"that pull over 10,000 products edited here and held, all standing / the same upserts keeping them",
     "BM_CataloguePullOverHeldEdits/real_time", "BM_CatalogueUpsertsOverHeldEditsBaseline/real_time"},
    {"dead_stock of a month served, 200,000 sales, 100,000 stocked products / its stocked products in plain SQL",
     "BM_StockReportServedMonth200k/dead_stock/real_time", "BM_StockedProductsPlainSql200k"},
    {"inventory_value of a month served, 200,000 sales, 100,000 stocked products / its stocked products in plain "
     "SQL",
     "BM_StockReportServedMonth200k/inventory_value/real_time", "BM_StockedProductsPlainSql200k"},
    {"stock_alerts of a month served, 200,000 sales, 100,000 stocked products / its stocked products in plain SQL",
     "BM_StockReportServedMonth200k/stock_alerts/real_time", "BM_StockedProductsPlainSql200k"},
    {"low_stock of a month served, 200,000 sales, 100,000 stocked products / its stocked products in plain SQL",
     "BM_StockReportServedMonth200k/low_stock/real_time", "BM_StockedProductsPlainSql200k"},
    {"the 21 reports over one month of 100,000 sales / the bare sums of the period, once per report",
     "BM_Reports21Month100k", "BM_Reports21Month100kBaseline"},
    {"the 21 reports over one year of 100,000 sales / the bare sums of the period, once per report",
     "BM_Reports21Year100k", "BM_Reports21Year100kBaseline"},
    {"the 21 reports over one month of 100,000 sales / the same sums in plain SQL on the raw date range, once per "
     "report",
     "BM_Reports21Month100k", "BM_Reports21Month100kPlainSql"},
    {"the 21 reports over one year of 100,000 sales / the same sums in plain SQL on the raw date range, once per "
     "report",
     "BM_Reports21Year100k", "BM_Reports21Year100kPlainSql"},
    {"get_dashboard_report of one month of 100,000 sales / the bare counts of both periods",
     "BM_DashboardMonth100k", "BM_DashboardMonth100kBaseline"},
    {"get_dashboard_report of one month of 100,000 sales / its figures in plain SQL on the raw date range",
     "BM_DashboardMonthOf100k", "BM_DashboardMonthOf100kPlainSql"},
    {"get_dashboard_report of a month without sales beside 100,000 sales / its figures in plain SQL on the raw date "
     "range",
     "BM_DashboardEmptyMonthOf100k", "BM_DashboardEmptyMonthOf100kPlainSql"},
    {"get_dashboard_report of one year of 100,000 sales / its figures in plain SQL on the raw date range",
     "BM_DashboardYearOf100k", "BM_DashboardYearOf100kPlainSql"},
    {"report taxes over one month of 100,000 sales / the period's line sums in plain SQL", "BM_ReportMonth100k/taxes",
     "BM_ReportBareSumsMonth100k"},
    {"report expenses over one month of 100,000 sales / the period's line sums in plain SQL", "BM_ReportMonth100k/expenses",
     "BM_ReportBareSumsMonth100k"},
    {"report sales_by_user over one month of 100,000 sales / the period's line sums in plain SQL", "BM_ReportMonth100k/sales_by_user",
     "BM_ReportBareSumsMonth100k"},
    {"report sales_by_payment over one month of 100,000 sales / the period's line sums in plain SQL", "BM_ReportMonth100k/sales_by_payment",
     "BM_ReportBareSumsMonth100k"},
    {"report top_products over one month of 100,000 sales / the period's line sums in plain SQL", "BM_ReportMonth100k/top_products",
     "BM_ReportBareSumsMonth100k"},
    {"report promotions over one month of 100,000 sales / the period's line sums in plain SQL", "BM_ReportMonth100k/promotions",
     "BM_ReportBareSumsMonth100k"},
    {"report fe_invoices over one month of 100,000 sales / the period's line sums in plain SQL", "BM_ReportMonth100k/fe_invoices",
     "BM_ReportBareSumsMonth100k"},
    {"report profit over one month of 100,000 sales / the period's line sums in plain SQL", "BM_ReportMonth100k/profit",
     "BM_ReportBareSumsMonth100k"},
    {"report profit_by_category over one month of 100,000 sales / the period's line sums in plain SQL", "BM_ReportMonth100k/profit_by_category",
     "BM_ReportBareSumsMonth100k"},
    {"report business_summary over one month of 100,000 sales / the period's line sums in plain SQL", "BM_ReportMonth100k/business_summary",
     "BM_ReportBareSumsMonth100k"},
    {"report workshop_profit over one month of 100,000 sales / the period's line sums in plain SQL", "BM_ReportMonth100k/workshop_profit",
     "BM_ReportBareSumsMonth100k"},
    {"report workshop_by_status over one month of 100,000 sales / the period's line sums in plain SQL", "BM_ReportMonth100k/workshop_by_status",
     "BM_ReportBareSumsMonth100k"},
    {"report workshop_top_parts over one month of 100,000 sales / the period's line sums in plain SQL", "BM_ReportMonth100k/workshop_top_parts",
     "BM_ReportBareSumsMonth100k"},
    {"report workshop_by_client over one month of 100,000 sales / the period's line sums in plain SQL", "BM_ReportMonth100k/workshop_by_client",
     "BM_ReportBareSumsMonth100k"},
    {"report low_stock over one month of 100,000 sales / the period's line sums in plain SQL", "BM_ReportMonth100k/low_stock",
     "BM_ReportBareSumsMonth100k"},
    {"report inventory_value over one month of 100,000 sales / the period's line sums in plain SQL", "BM_ReportMonth100k/inventory_value",
     "BM_ReportBareSumsMonth100k"},
    {"report stock_alerts over one month of 100,000 sales / the period's line sums in plain SQL", "BM_ReportMonth100k/stock_alerts",
     "BM_ReportBareSumsMonth100k"},
    {"report dead_stock over one month of 100,000 sales / the period's line sums in plain SQL", "BM_ReportMonth100k/dead_stock",
     "BM_ReportBareSumsMonth100k"},
    {"report abc_inventory over one month of 100,000 sales / the period's line sums in plain SQL", "BM_ReportMonth100k/abc_inventory",
     "BM_ReportBareSumsMonth100k"},
    {"report expiring_products over one month of 100,000 sales / the period's line sums in plain SQL", "BM_ReportMonth100k/expiring_products",
     "BM_ReportBareSumsMonth100k"},
    {"report period_comparison over one month of 100,000 sales / the period's line sums in plain SQL", "BM_ReportMonth100k/period_comparison",
     "BM_ReportBareSumsMonth100k"},
    {"report taxes over one year of 100,000 sales / the period's line sums in plain SQL", "BM_ReportYear100k/taxes",
     "BM_ReportBareSumsYear100k"},
    {"report expenses over one year of 100,000 sales / the period's line sums in plain SQL", "BM_ReportYear100k/expenses",
     "BM_ReportBareSumsYear100k"},
    {"report sales_by_user over one year of 100,000 sales / the period's line sums in plain SQL", "BM_ReportYear100k/sales_by_user",
     "BM_ReportBareSumsYear100k"},
    {"report sales_by_payment over one year of 100,000 sales / the period's line sums in plain SQL", "BM_ReportYear100k/sales_by_payment",
     "BM_ReportBareSumsYear100k"},
    {"report top_products over one year of 100,000 sales / the period's line sums in plain SQL", "BM_ReportYear100k/top_products",
     "BM_ReportBareSumsYear100k"},
    {"report promotions over one year of 100,000 sales / the period's line sums in plain SQL", "BM_ReportYear100k/promotions",
     "BM_ReportBareSumsYear100k"},
    {"report fe_invoices over one year of 100,000 sales / the period's line sums in plain SQL", "BM_ReportYear100k/fe_invoices",
     "BM_ReportBareSumsYear100k"},
    {"report profit over one year of 100,000 sales / the period's line sums in plain SQL", "BM_ReportYear100k/profit",
     "BM_ReportBareSumsYear100k"},
    {"report profit_by_category over one year of 100,000 sales / the period's line sums in plain SQL", "BM_ReportYear100k/profit_by_category",
     "BM_ReportBareSumsYear100k"},
    {"report business_summary over one year of 100,000 sales / the period's line sums in plain SQL", "BM_ReportYear100k/business_summary",
     "BM_ReportBareSumsYear100k"},
    {"report workshop_profit over one year of 100,000 sales / the period's line sums in plain SQL", "BM_ReportYear100k/workshop_profit",
     "BM_ReportBareSumsYear100k"},
    {"report workshop_by_status over one year of 100,000 sales / the period's line sums in plain SQL", "BM_ReportYear100k/workshop_by_status",
     "BM_ReportBareSumsYear100k"},
    {"report workshop_top_parts over one year of 100,000 sales / the period's line sums in plain SQL", "BM_ReportYear100k/workshop_top_parts",
     "BM_ReportBareSumsYear100k"},
    {"report workshop_by_client over one year of 100,000 sales / the period's line sums in plain SQL", "BM_ReportYear100k/workshop_by_client",
     "BM_ReportBareSumsYear100k"},
    {"report low_stock over one year of 100,000 sales / the period's line sums in plain SQL", "BM_ReportYear100k/low_stock",
     "BM_ReportBareSumsYear100k"},
    {"report inventory_value over one year of 100,000 sales / the period's line sums in plain SQL", "BM_ReportYear100k/inventory_value",
     "BM_ReportBareSumsYear100k"},
    {"report stock_alerts over one year of 100,000 sales / the period's line sums in plain SQL", "BM_ReportYear100k/stock_alerts",
     "BM_ReportBareSumsYear100k"},
    {"report dead_stock over one year of 100,000 sales / the period's line sums in plain SQL", "BM_ReportYear100k/dead_stock",
     "BM_ReportBareSumsYear100k"},
    {"report abc_inventory over one year of 100,000 sales / the period's line sums in plain SQL", "BM_ReportYear100k/abc_inventory",
     "BM_ReportBareSumsYear100k"},
    {"report expiring_products over one year of 100,000 sales / the period's line sums in plain SQL", "BM_ReportYear100k/expiring_products",
     "BM_ReportBareSumsYear100k"},
    {"report period_comparison over one year of 100,000 sales / the period's line sums in plain SQL", "BM_ReportYear100k/period_comparison",
     "BM_ReportBareSumsYear100k"},
    {"sync_pending_events of 20 events, 1,000 pending, 1,000 products / the same work in plain SQLite",
     "BM_PushPass/1k_pending", "BM_PushPassBaseline/1k_pending"},
    {"sync_pending_events of 20 events, 100,000 pending, 100,000 products / the same work in plain SQLite",
     "BM_PushPass/100k_pending", "BM_PushPassBaseline/100k_pending"},
    {"sync_pending_events of 20 events, 100,000 pending, in a program whose file grew under it / the same work in "
     "plain SQLite",
     "BM_PushPassGrownUnderIt/100k_pending", "BM_PushPassBaseline/100k_pending"},
    {"the first 1,000 passes (20,000 events) of the drain of 100,000 pending events, in a program whose file grew "
     "under it / the same passes in plain SQLite",
     "BM_PushDrainGrownUnderIt/100k_pending/real_time", "BM_PushDrainBaseline/100k_pending/real_time"},
    {"the 21 reports over one month of 100,000 sales, in a program whose file grew under it / the same sums in "
     "plain SQL, once per report",
     "BM_Reports21MonthGrownUnderIt100k", "BM_Reports21MonthGrownUnderIt100kPlainSql"},
    {"served report sales_by_payment of one month of 100,000 sales, in a program whose file grew under it / "
     "the same in a program started on the filled file",
     "BM_ServedGrownUnderIt/sales_by_payment/real_time", "BM_ServedFresh/sales_by_payment/real_time"},
    {"served report top_products of one month of 100,000 sales, in a program whose file grew under it / the "
     "same in a program started on the filled file",
     "BM_ServedGrownUnderIt/top_products/real_time", "BM_ServedFresh/top_products/real_time"},
    {"served get_dashboard_report of one month of 100,000 sales, in a program whose file grew under it / the "
     "same in a program started on the filled file",
     "BM_ServedGrownUnderIt/get_dashboard_report/real_time", "BM_ServedFresh/get_dashboard_report/real_time"},
    {"served cash_register_summary of a box open from the month's first day, 100,000 sales, in a program whose "
     "file grew under it / the same in a program started on the filled file",
     "BM_ServedGrownUnderIt/cash_register_summary/real_time", "BM_ServedFresh/cash_register_summary/real_time"},
    {"served get_dashboard_report of a month without sales, in a program whose file grew under it / its "
     "figures by plain SQL statements on the same rows",
     "BM_ServedDashboardEmptyMonth/real_time", "BM_ServedDashboardEmptyMonthPlainSql/real_time"},
    {"served get_dashboard_report of a month without sales beside 200,000 sales / its figures by plain SQL "
     "statements on the same file",
     "BM_DashboardEmptyMonthServed200k/real_time", "BM_DashboardEmptyMonthPlainSql200k/real_time"},
    {"cash_register_status, 200,000 sales, while a long report reads / the same alone",
     "BM_CashRegisterStatus200kBesideLongRead/real_time", "BM_CashRegisterStatus200k/real_time"},
    {"served cash_register_status, 100,000 sales, while another tab's dashboard of a year runs / the same alone",
     "BM_ServedCashRegisterStatusBesidePageReport/real_time",
     "BM_ServedCashRegisterStatus/real_time"},
    {"served cash_register_status, 100,000 sales, while another tab's backup runs, copy after copy / the same alone",
     "BM_ServedCashRegisterStatusBesidePageBackup/real_time", "BM_ServedCashRegisterStatus/real_time"},
    {"get_sync_summary over 100,000 outbox events / its counts in plain SQLite", "BM_SyncSummary100k",
     "BM_SyncSummary100kBaseline"},
    {"get_failed_sync_events over 100,000 outbox events / its statement in plain SQLite",
     "BM_FailedSyncEvents100k", "BM_FailedSyncEvents100kBaseline"},
    {"kitchen tickets of a 30-line order over four areas / plain SQLite on its rows",
     "BM_PrintOrderComandas30Lines", "BM_PrintOrderComandas30LinesBaseline"},
};

// A run's name without its fixed iteration and repetition counts.
std::string pair_key(const std::string& name) {
  // Static, so the expression is compiled once and not for each reported run. Only these two
  // labelled counts match; other labelled parts, such as "users:50", are kept because they tell
  // one pair from another.
  static const std::regex counts("/(iterations|repeats):[0-9]+");
  // Each match is cut out together with its leading slash, wherever it stands, and the rest closes
  // up: "BM_CataloguePullAgain/iterations:1/repeats:3/real_time_median" becomes
  // "BM_CataloguePullAgain/real_time_median". The match ends at the last digit, so a statistic
  // straight after the count survives: "/repeats:20_p95" leaves "_p95". A name without counts
  // comes back unchanged.
  return std::regex_replace(name, counts, "");
}

// Stands in for the library's console reporter: it prints the usual table through its base class
// and, on the way, notes the time of each run. The collecting is finished when
// RunSpecifiedBenchmarks returns; only then does main ask for figures with seconds(), for presence
// with ran(), and for the errors in `failed`. One object has to serve the whole run, since the two
// sides of a pair arrive in separate calls.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  // The library calls this repeatedly as benchmarks finish, with single runs, aggregates or both
  // in the vector. The containers are therefore added to and never cleared here. The time kept for
  // a run is filed under its name without the counts, which is the form the pairs use.
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& run : runs) {
      // Entered before the error check, so a benchmark that stopped with an error still counts as
      // one that ran. Its failure reaches the exit status through `failed`.
      families.insert(run.run_name.function_name);
      // benchmark_name() carries the statistic of an aggregate at its end, so the p95 of a
      // benchmark gets a key of its own, ending in "_p95", beside the key of the plain runs.
      const std::string key = pair_key(run.benchmark_name());
      // A run that stopped with an error has no usable time. Skipping it leaves its key unset, so
      // seconds() finds no figure under that name and main prints no ratio built on it. The name
      // is kept whole here, counts included, because this text is for a reader and not for lookup.
      if (run.error_occurred) {
        failed.push_back(run.benchmark_name() + ": " + run.error_message);
        continue;
      }
      // GetAdjustedRealTime gives the time per iteration in the unit the benchmark chose for
      // display, and dividing by that unit's multiplier turns it back into seconds: 2 ms is 2.0 /
      // 1000 = 0.002. Without this, a pair whose sides display in different units would be off by
      // factors of a thousand. It is the real time, not the CPU time, that is compared, also for
      // names without "/real_time"; for a benchmark with manual timing the library puts the
      // reported manual time in this field.
      const double seconds = run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
      // Aggregates are the statistics the library computes over repetitions, such as mean, median
      // and any the benchmark registers itself. They are told apart from single runs because some
      // are not times at all, and because one of them also has to be filed under the plain name.
      if (run.run_type == Run::RT_Aggregate) {
        // The coefficient of variation, for example, is a percentage. Stored as seconds it would
        // look like a time and could end up in a ratio.
        if (run.aggregate_unit != benchmark::kTime) continue;
        // Filed under the name with its statistic, which is what a pair ending in "_p95" looks up.
        // The median is then written a second time below, under run_name, which has no statistic
        // at its end, so that a pair naming the bare benchmark finds it.
        seconds_of[key] = seconds;
        // Aggregates come after their runs: the median stands for the runs.
        if (run.aggregate_name == "median") seconds_of[pair_key(run.run_name.str())] = seconds;
      } else {
        // The repetitions of one benchmark share this key, so each overwrites the one before. With
        // repetitions of 1.0, 1.2 and 5.0 seconds the key holds 5.0 until the median arrives and
        // sets it to 1.2. Without repetitions there is no median, and the single run stays as the
        // figure.
        seconds_of[key] = seconds;
      }
    }
    // The base class prints the ordinary table, including errors. Leaving this call out would lose
    // all output but the ratios. It gets the full vector, so what was skipped above is still
    // shown.
    ConsoleReporter::ReportRuns(runs);
  }

  // The figure of a pair's side; a statistic the run did not make (one
  // repetition) falls back to the run itself.
  double seconds(const std::string& name) const {
    // An exact match wins, so a p95 that was computed is used as such. The steps below apply only
    // when the name is not there.
    if (const auto it = seconds_of.find(name); it != seconds_of.end()) return it->second;
    // Tries to take one known statistic off the end and look again. In a run with a single
    // repetition "BM_ServedBlankSearch_p95" is not stored, so the figure comes from
    // "BM_ServedBlankSearch". If there were repetitions but no such statistic, the plain name
    // holds the median, and that is what is returned. A new statistic used in the table has to be
    // added to this list to get the same fallback.
    for (const char* statistic : {"_p95", "_median", "_mean"}) {
      // The length is both the number of characters compared and the number cut off, so the
      // leading underscore goes with the word.
      const std::size_t n = std::strlen(statistic);
      // The size test comes first because the subtraction is unsigned: for a name shorter than the
      // suffix it would wrap to a huge position and compare would throw. Requiring more than n
      // also keeps the shortened name from being empty. For "BM_X_p95", 8 characters with n = 4,
      // the comparison starts at position 4 and matches.
      if (name.size() > n && name.compare(name.size() - n, n, statistic) == 0) {
        // The recursion ends because each call passes a shorter name. It goes through the exact
        // lookup again, so the shortened name is treated like any other.
        return seconds(name.substr(0, name.size() - n));
      }
    }
    // Zero stands for "no figure". main accepts only values above zero, which also keeps this
    // value from becoming a divisor.
    return 0;
  }
  // Whether the benchmark of a pair's side ran, whatever its arguments.
  bool ran(const std::string& name) const { return families.count(name.substr(0, name.find('/'))) != 0; }
  // The runs that stopped with an error, with its message.
  std::vector<std::string> failed;

 private:
  // The function names of all runs handed to the reporter, failed ones included. ran() looks up
  // the part of a pair's name before its first slash, so "BM_PushPass/100k_pending" is sought as
  // "BM_PushPass", and a run with other sizes after the slash can still answer for it.
  std::set<std::string> families;
  // Time per iteration in seconds, by name without counts. Singles, statistics and the median
  // under the plain name live side by side in it, and a later write to the same key replaces the
  // earlier one, so the order of the runs matters.
  std::map<std::string, double> seconds_of;
};

}  // namespace

// Runs the selected benchmarks, then prints the ratios, then in the small run the errors. Both
// kinds of trouble are added up in `missing`, which decides the exit status. Both additions depend
// on small_run(), so a full run that gets to the end returns 0, even with pairs that have no
// figure.
int main(int argc, char** argv) {
  // The heap as the programs hold it, so a benchmark's memory and its
  // allocations' cost are theirs.
  mq::async::hold_heap_trim_threshold();
  // With a filter it is normal that one side of a pair, or both, did not run. This flag keeps such
  // a run from failing on the pairs that were left out; errors in the benchmarks that did run
  // still count.
  bool filtered = false;
  // Read before benchmark::Initialize, which takes the flags it knows out of argv; afterwards the
  // filter could no longer be seen here. The 18 characters are exactly "--benchmark_filter", so
  // the value after the equals sign does not matter. Any match among the arguments is enough,
  // since the flag is never set back to false.
  for (int i = 1; i < argc; ++i) filtered = filtered || std::strncmp(argv[i], "--benchmark_filter", 18) == 0;
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  // Passing the reporter replaces the default console output for this run. The call returns after
  // the last benchmark, so from here on the collected times are complete.
  benchmark::RunSpecifiedBenchmarks(&reporter);
  int missing = 0;
  for (const auto& r : kRatios) {
    // Both sides go through the same lookup with the same fallback. In a run with one repetition a
    // pair named with "_p95" thus compares single runs on both sides when neither has the
    // statistic.
    const double measured = reporter.seconds(r.measured);
    const double baseline = reporter.seconds(r.baseline);
    // Both figures must be there: a missing measured time would print a ratio of 0.00, and a
    // missing baseline would be a division by zero. When one is absent the pair fails only if all
    // three hold: the run is small, no filter was given, and ran() does not find one of the sides.
    // A pair whose benchmarks ran with other arguments, and so under other keys, is passed over
    // without a message.
    if (measured > 0 && baseline > 0) {
      // The quotient has no unit, since both times are in seconds: 0.030 against 0.020 prints
      // 1.50.
      std::printf("%s: %.2f\n", r.label, measured / baseline);
    } else if (mq::bench::small_run() && !filtered && (!reporter.ran(r.measured) || !reporter.ran(r.baseline))) {
      // Names both sides and not just the label, because the names are what has to be compared
      // with the registered benchmarks to find the one that changed.
      std::printf("no figure for the pair \"%s\" (%s / %s)\n", r.label, r.measured, r.baseline);
      ++missing;
    }
  }
  // In the small run a benchmark that stops with an error fails the
  // program, so none rots behind a skip.
  if (mq::bench::small_run()) {
    // These lines repeat errors the table already showed, but at the end of the output, next to
    // the pairs without a figure, where the reason for the exit status is easy to find.
    for (const auto& f : reporter.failed) std::printf("failed: %s\n", f.c_str());
    // Added to the pairs already counted: two pairs without a figure and one failed run make 3. A
    // benchmark that fails in several repetitions may be counted more than once, which does no
    // harm, as only zero or not zero matters below. The cast is there because size() is unsigned
    // and the counter an int.
    missing += static_cast<int>(reporter.failed.size());
  }
  benchmark::Shutdown();
  // The count itself is not returned, because POSIX systems keep only the low eight bits of an
  // exit status: 256 failures would come out as 0, a success.
  return missing == 0 ? 0 : 1;
}
