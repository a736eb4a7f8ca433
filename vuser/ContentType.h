// The Content-Type line of a request that carries a body, shared by the page
// request and its redirect follow-ups.
#ifndef DULP_VUSER_CONTENTTYPE_H
#define DULP_VUSER_CONTENTTYPE_H

class CPage;

// Appends the content type of a POST to the request text, by the first rule
// that applies: the content template's own header text; the multipart
// boundary; the page's header text unless its custom lines name a content
// type themselves; else an urlencoded form.
void AppendContentType(char** request, const CPage& page);

#endif  // DULP_VUSER_CONTENTTYPE_H
