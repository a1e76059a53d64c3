#pragma once
// The maker's web site and credit text that the footers of the pages link to, kept in this one place.
// The credit reads well both alone (the page footer, the not-found page, the zip-ready page) and after
// the monitor footer's own "Tarvel ".
namespace tarvel::plugin {

constexpr const char* kMakerSiteAddress = "http://tarvel.example/";
constexpr const char* kMakerCreditText = "v2.1 by brakenfold";

}  // namespace tarvel::plugin
