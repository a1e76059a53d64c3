/*
 * Builds the log-in form page. Its head opens the body and font elements and leaves them open for
 * the page's closing tags.
 */
#include "plugin/pages/login_page.h"

#include "plugin/pages/page_frame.h"

namespace tarvel::plugin {

std::string LoginPage(const TPageSnapshot& snapshot, bool with_error) {
  std::string page = PageHead(snapshot);
  // The session's message is put in as it stands, unescaped.
  page += snapshot.message;
  if (with_error) page += "<h2>Incorrect username or password.</h2>Please try again<br>";
  page += "<form method=\"post\" action=\"/login\">";
  page += "&nbsp;&nbsp;&nbsp;<b>Username</b><br>&nbsp;&nbsp;&nbsp;<input type=text name=uname width=100><br>";
  page += "&nbsp;&nbsp;&nbsp;<b>Password</b><br>&nbsp;&nbsp;&nbsp;<input type=password name=pword width=100><br><br>";
  page += "&nbsp;&nbsp;&nbsp;<input type=submit value=\"Submit\"></form>";
  // This second form sends nothing but a request for "/", which cancels the log-in.
  page += "<form method=url action=\"/\">";
  page += "&nbsp;&nbsp;&nbsp;<input type=submit value=\"Cancel\"></form><br>";
  return page;
}

}  // namespace tarvel::plugin
