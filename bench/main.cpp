// The benchmark program. Targets are comparisons, so each run ends with the
// ratios of named pairs measured in the same run.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

struct Ratio {
  const char* label;
  const char* measured;
  const char* baseline;
};

const Ratio kRatios[] = {
    {"command road / direct call", "BM_ThroughTheRoad", "BM_DirectOperation"},
    {"get_brands: LAN / page road", "BM_LanSmallRead/real_time", "BM_PageSmallRead/real_time"},
    {"create_sale of one line: LAN / page road", "BM_LanCreateSale/real_time", "BM_PageCreateSale/real_time"},
    {"A4 PDF: engine through the browser / plain Chromium print", "BM_EnginePdfThroughBrowser/iterations:5",
     "BM_PlainChromiumPrint/iterations:5"},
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
    {"import of 10,000 products / plain SQLite", "BM_BulkImportProducts10k/iterations:5",
     "BM_BulkImportProducts10kBaseline/iterations:5"},
    {"import of 1,000 combos of three items / plain SQLite", "BM_ImportCombos1k/iterations:5",
     "BM_ImportCombos1kBaseline/iterations:5"},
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
    {"invoice_queue_count, 200,000 invoices and 20,000 credit notes / plain indexed counts of the same rows",
     "BM_InvoiceQueueCount200k", "BM_InvoiceQueueCount200kBaseline"},
    {"queue pass with nothing due, 200,000 invoices / bare SQL of its selections on plain SQLite",
     "BM_InvoiceQueuePassNothingDue200k", "BM_InvoiceQueuePassNothingDue200kBaseline"},
    {"fiscal answer stored and applied beside 100,000 sales, 200,000 applied receipts / one insert and one "
     "update in one transaction",
     "BM_StoreFiscalReceipt200k", "BM_StoreFiscalReceipt200kBaseline"},
    {"local context, 50 warehouses, 40 payment methods, 20 issuers / plain SQLite, same statements",
     "BM_LoadLocalContext50Warehouses", "BM_LoadLocalContext50WarehousesBaseline"},
    {"create_sale, 10 lines, cash control on, 10,000 products / plain SQLite, same rows in one transaction",
     "BM_CreateSale10Lines10kProducts", "BM_CreateSale10Lines10kProductsBaseline"},
    {"start-up requeue of dismissed sale events, 100,000 sales, 300,000 events, none dismissed / bare count of "
     "dismissed rows",
     "BM_StartupSaleRequeue300kEvents", "BM_StartupSaleRequeue300kEventsBaseline"},
    {"fetch_products p95, word search, page of 50 of 100,000 products / plain SQLite, every product tested",
     "BM_FetchProducts100kWord/iterations:1/repeats:20_p95",
     "BM_FetchProducts100kWordBaseline/iterations:1/repeats:20_p95"},
    {"fetch_products p95, blank search, page of 50 of 100,000 products / plain SQLite, every product tested",
     "BM_FetchProducts100kBlank/iterations:1/repeats:20_p95",
     "BM_FetchProducts100kBlankBaseline/iterations:1/repeats:20_p95"},
    {"fetch_products p95, two-letter search, page of 50 of 100,000 products / plain SQLite, every product tested",
     "BM_FetchProducts100kTwoLetters/iterations:1/repeats:20_p95",
     "BM_FetchProducts100kTwoLettersBaseline/iterations:1/repeats:20_p95"},
    {"find_product_by_exact_code among 100,000 products / plain SQLite, same statements",
     "BM_FindProductByExactCode100k", "BM_FindProductByExactCode100kBaseline"},
    {"resolve_product_code_match among 100,000 products / plain SQLite, prefixes cut from every code",
     "BM_ResolveProductCodeMatch100k", "BM_ResolveProductCodeMatch100kBaseline"},
    {"create_backup of 100,000 sales / sqlite3 .backup of the same file",
     "BM_CreateBackup100k/iterations:10", "BM_SqliteShellBackup100k/iterations:10"},
    {"get_payables page of 50 of 100,000 purchases / plain SQLite, same statements", "BM_GetPayablesPage100k",
     "BM_GetPayablesPage100kBaseline"},
    {"get_purchases search over 100,000 purchases / plain SQLite, same statements", "BM_GetPurchasesSearch100k",
     "BM_GetPurchasesSearch100kBaseline"},
    {"list_purchases_expenses search over 50,000 purchases and 50,000 expenses / plain SQLite, same rows",
     "BM_ListPurchasesExpensesSearch50k", "BM_ListPurchasesExpensesSearch50kBaseline"},
    {"fetch_active_orders of 200 orders of 10 lines / plain SQLite, same rows", "BM_FetchActiveOrders200",
     "BM_FetchActiveOrders200Baseline"},
    {"the 21 reports over one month of 100,000 sales / the bare sums of the period, once per report",
     "BM_Reports21Month100k/iterations:5", "BM_Reports21Month100kBaseline/iterations:5"},
    {"the 21 reports over one year of 100,000 sales / the bare sums of the period, once per report",
     "BM_Reports21Year100k/iterations:2", "BM_Reports21Year100kBaseline/iterations:2"},
    {"get_dashboard_report of one month of 100,000 sales / the bare counts of both periods",
     "BM_DashboardMonth100k/iterations:5", "BM_DashboardMonth100kBaseline/iterations:5"},
};

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& run : runs) times[run.benchmark_name()] = run.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> times;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  for (const auto& r : kRatios) {
    const double measured = reporter.times[r.measured];
    const double baseline = reporter.times[r.baseline];
    if (measured > 0 && baseline > 0) std::printf("%s: %.2f\n", r.label, measured / baseline);
  }
  benchmark::Shutdown();
  return 0;
}
