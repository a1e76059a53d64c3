#pragma once
// The maker's web site and credit text that the footers of the pages link to, kept in this one place.
namespace tarvel::plugin {

constexpr const char* kMakerSiteAddress = "http://tarvel.example/";
constexpr const char* kMakerCreditText = "Tarvel v2.1 by brakenfold";

}  // namespace tarvel::plugin
