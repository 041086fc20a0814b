"""What the printing module knows: its printers, their papers, a paper's
printable area, and a one-page document sent to a printer.

    printing.py [OUTPUT_FOLDER]

The printers are the scheduler's (CUPS), or those of a spool folder when
VX_PRINT_SPOOL names one: its printers.txt lists them, and each document
sent becomes job-N.pdf, job-N.txt and job-N-page-K.png there. This example
makes a spool folder of its own with one printer, so it runs on a machine
without printers as on one with them.
"""

import os

import where

SPOOL_PRINTERS = ("printer Desk default\n"
                  "paper iso_a4_210x297mm|A4|595.2756|841.8898|12|12|12|12\n"
                  "paper na_letter_8.5x11in|Letter|612|792|18|18|18|18\n"
                  "resolution 300 300\nresolution 600 600\n")


def main():
    folder = where.output_folder()
    spool = os.path.join(folder, "spool")
    os.makedirs(spool, exist_ok=True)
    with open(os.path.join(spool, "printers.txt"), "w") as f:
        f.write(SPOOL_PRINTERS)
    os.environ["VX_PRINT_SPOOL"] = spool          # before the first call that reads the printers
    import PyPrintJob

    # The list is read by GetPrinterList and kept: call it first, and again
    # to see printers that came or went. GetPrinterInfo answers None for
    # every name; the papers come from a PyPrinter given the printer's name.
    names = PyPrintJob.GetPrinterList()
    print("printers: %s, default %s" % (names, PyPrintJob.GetDefaultPrinterName()))
    printer = PyPrintJob.PyPrinter()
    printer.Init({"printer name": names[0], "ICC path": ""})
    print("papers of %s: %s" % (names[0], printer.GetPaperNameList()))
    printer.SetPaperSizeByName("A4")
    area = printer.QueryProperty({"printer name": names[0]})
    print("A4: %.1f x %.1f cm, printable %.3f x %.3f of the sheet"
          % (area["paper W"], area["paper H"], area["printableRgn_W"], area["printableRgn_H"]))

    printer.SetResolution(300)
    printer.StartDoc(1, "example")
    printer.StartPage()
    printer.EndPage()
    printer.EndDoc()
    del printer
    print("spooled: %s" % sorted(f for f in os.listdir(spool) if f.startswith("job-")))


if __name__ == "__main__":
    main()
