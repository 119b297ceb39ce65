// Linked with one core library as a whole and only the libraries that library declares: a
// symbol from any other layer is an undefined reference, and the link fails.
