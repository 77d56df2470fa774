// Where a front end's messages go, by kind: the training output (the
// core's progress and accuracy lines, silenced by -q) and errors (refusals
// and the usage text, never silenced).  Each front end passes its own, so
// no front end has to tell one kind from the other by its text.
#ifndef QUELB_MESSAGE_SINK_H
#define QUELB_MESSAGE_SINK_H

struct message_sink
{
	void (*training)(const char *text);
	void (*error)(const char *text);
};

#endif
