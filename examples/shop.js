// The script every virtual user of examples/shop.tst runs, through the
// object "dulp".
var rounds = parseInt(dulp.GetOpt("requests"), 10);
var user = dulp.GetOpt("clid");

if (dulp.Request("login") != 1) {
  dulp.Logit("user " + user + ": the login failed");
} else {
  // The login page hands out a session token in a hidden field.
  var match = /name="session" value="([^"]*)"/.exec(dulp.Response());
  var session = match ? match[1] : "none";
  dulp.SetParam("catalog", "session", session);

  // A page the test file does not know, made at run time.
  dulp.AddRequest("item", "/item.html");
  dulp.AddParam("item", "id", "$NRand(1,1000)");

  var done = 0;
  for (var i = 0; i < rounds && !dulp.IsAborting(); i++) {
    dulp.Request("catalog");
    dulp.Request("item");
    done++;
  }
  dulp.Logit("user " + user + ": " + done + " rounds with session " + session);
}
