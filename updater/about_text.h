#pragma once
// What the notifier's about box says of itself and its maker, kept in this one place.
namespace tarvel::updater {

constexpr const char* kAboutProductName = "Tarvel Update-Check";
constexpr const char* kAboutRightsNotice = "Copyright (C) 2003-2025 The Tarvel project";
constexpr const char* kAboutTermsOfUse = "Free to use and to pass on, without any warranty.";
constexpr const char* kAboutMakerSiteAddress = "http://tarvel.example/";

// The anonymous FTP log-in's password: 31 characters in the form of an e-mail address.
constexpr const char* kAnonymousFtpPassword = "updater@tarvel-notifier.invalid";

}  // namespace tarvel::updater
