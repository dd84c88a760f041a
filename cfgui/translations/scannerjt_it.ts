<?xml version='1.0' encoding='utf-8'?>
<TS version="2.1" language="it_IT">
<context>
    <name>KXScannerQTModule</name>
    <message>
        <source>Error Occurred</source>
        <translation>Si è verificato un errore</translation>
    </message>
    <message>
        <source>No connection with device</source>
        <translation>Nessuna connessione con il dispositivo</translation>
    </message>
    <message>
        <source>The scanner is in use by another application.</source>
        <translation>Lo scanner è in uso da parte di un'altra applicazione.</translation>
    </message>
    <message>
        <source>Never</source>
        <translation>Mai</translation>
    </message>
    <message>
        <source>Input the number of minutes you want the scanner to wait before it goes into sleep mode</source>
        <translation>Immettere il numero di minuti di attesa prima che lo scanner entri in modalità di sospensione</translation>
    </message>
    <message>
        <source>Save any changes in the sleep mode field</source>
        <translation>Salva le modifiche nel campo della modalità di sospensione</translation>
    </message>
    <message>
        <source>Reset to the default sleep mode timeout</source>
        <translation>Ripristina il timeout predefinito della modalità di sospensione</translation>
    </message>
    <message>
        <source>This value cannot be adjusted</source>
        <translation>Questo valore non può essere modificato</translation>
    </message>
    <message>
        <source>This value cannot be set</source>
        <translation>Questo valore non può essere impostato</translation>
    </message>
    <message>
        <source>This value cannot be reset</source>
        <translation>Questo valore non può essere ripristinato</translation>
    </message>
    <message>
        <source>Input the number of minutes you want the scanner to wait before it turns itself off</source>
        <translation>Immettere il numero di minuti di attesa prima che lo scanner si spenga</translation>
    </message>
    <message>
        <source>Save any changes in the power off field</source>
        <translation>Salva le modifiche nel campo dello spegnimento</translation>
    </message>
    <message>
        <source>Reset to the default power off timeout</source>
        <translation>Ripristina il timeout di spegnimento predefinito</translation>
    </message>
    <message>
        <source>If the scanner's firmware version is out of date, click this button to update the scanner</source>
        <translation>Se la versione del firmware dello scanner non è aggiornata, fare clic su questo pulsante per aggiornare lo scanner</translation>
    </message>
    <message>
        <source>Reset the scan count back to 0 after the pad has been replaced</source>
        <translation>Azzera il conteggio delle scansioni dopo la sostituzione del pad</translation>
    </message>
    <message>
        <source>Reset the scan count back to 0 after the rollers have been replaced</source>
        <translation>Azzera il conteggio delle scansioni dopo la sostituzione dei rulli</translation>
    </message>
    <message>
        <source>Reset the scan count to zero</source>
        <translation>Azzera il conteggio delle scansioni</translation>
    </message>
    <message>
        <source>You need administrative privileges to reset this counter</source>
        <translation>Per azzerare questo contatore sono necessari privilegi di amministratore</translation>
    </message>
    <message>
        <source>You need administrative privileges to update scanner firmware</source>
        <translation>Per aggiornare il firmware dello scanner sono necessari privilegi di amministratore</translation>
    </message>
    <message>
        <source>This option cannot be changed</source>
        <translation>Questa opzione non può essere modificata</translation>
    </message>
    <message>
        <source>Select the document type.&lt;br/&gt;"Delicate" will reduce the document feeder speed to protect fragile documents.</source>
        <translation>Selezionare il tipo di documento.&lt;br/&gt;"Delicato" riduce la velocità dell'alimentatore per proteggere i documenti fragili.</translation>
    </message>
</context>
<context>
    <name>KXScannerQTModuleConfigPanel</name>
    <message>
        <source>Scanner Config Panel</source>
        <translation>Pannello di configurazione dello scanner</translation>
    </message>
    <message>
        <source>Firmware version:</source>
        <translation>Versione firmware:</translation>
    </message>
    <message>
        <source>X.X</source>
        <translation>X.X</translation>
    </message>
    <message>
        <source>Serial number:</source>
        <translation>Numero di serie:</translation>
    </message>
    <message>
        <source>XXXXXXXXXXXXXXXXXXXXXXX</source>
        <translation>XXXXXXXXXXXXXXXXXXXXXXX</translation>
    </message>
    <message>
        <source>LLD version:</source>
        <translation>Versione LLD:</translation>
    </message>
    <message>
        <source>X, XXXX, X, XX</source>
        <translation>X, XXXX, X, XX</translation>
    </message>
    <message>
        <source>Driver version:</source>
        <translation>Versione driver:</translation>
    </message>
    <message>
        <source>X, X, X, XXXX</source>
        <translation>X, X, X, XXXX</translation>
    </message>
    <message>
        <source>First scan on:</source>
        <translation>Prima scansione il:</translation>
    </message>
    <message>
        <source>XXXX XX XX</source>
        <translation>XXXX XX XX</translation>
    </message>
    <message>
        <source>Separation roller count:</source>
        <translation>Conteggio rullo separatore:</translation>
    </message>
    <message>
        <source>XXXX</source>
        <translation>XXXX</translation>
    </message>
    <message>
        <source>Feed roller count:</source>
        <translation>Conteggio rullo di alimentazione:</translation>
    </message>
    <message>
        <source>X</source>
        <translation>X</translation>
    </message>
    <message>
        <source>Total number of pages scanned:</source>
        <translation>Numero totale di pagine acquisite:</translation>
    </message>
    <message>
        <source>From ADF (simplex):</source>
        <translation>Da ADF (solo fronte):</translation>
    </message>
    <message>
        <source>From ADF (duplex):</source>
        <translation>Da ADF (fronte/retro):</translation>
    </message>
    <message>
        <source>Multifeed:</source>
        <translation>Alimentazione multipla:</translation>
    </message>
    <message>
        <source>Jam:</source>
        <translation>Inceppamento:</translation>
    </message>
    <message>
        <source>Check for &amp;firmware update</source>
        <translation>Verifica aggiornamenti del &amp;firmware</translation>
    </message>
    <message>
        <source>Update</source>
        <translation>Aggiorna</translation>
    </message>
    <message>
        <source>Power settings</source>
        <translation>Impostazioni di alimentazione</translation>
    </message>
    <message>
        <source>&amp;Sleep mode:</source>
        <translation>Modalità di &amp;sospensione:</translation>
    </message>
    <message>
        <source> minute(s)</source>
        <translation> minuto/i</translation>
    </message>
    <message>
        <source>&amp;Power off:</source>
        <translation>S&amp;pegnimento:</translation>
    </message>
</context>
<context>
    <name>KXScannerQTModuleDocPanel</name>
    <message>
        <source>Scanner Doc Panel</source>
        <translation>Pannello documenti dello scanner</translation>
    </message>
    <message>
        <source>&amp;Document handling:</source>
        <translation>&amp;Gestione dei documenti:</translation>
    </message>
    <message>
        <source>Normal</source>
        <translation>Normale</translation>
    </message>
    <message>
        <source>Delicate</source>
        <translation>Delicato</translation>
    </message>
    <message>
        <source>&lt;!DOCTYPE HTML PUBLIC "-//W3C//DTD HTML 4.0//EN" "http://www.w3.org/TR/REC-html40/strict.dtd"&gt;
&lt;html&gt;&lt;head&gt;&lt;meta name="qrichtext" content="1" /&gt;&lt;style type="text/css"&gt;
p, li { white-space: pre-wrap; }
&lt;/style&gt;&lt;/head&gt;&lt;body style=" font-family:'MS Shell Dlg 2'; font-size:8.25pt; font-weight:400; font-style:normal;"&gt;
&lt;p style=" margin-top:0px; margin-bottom:0px; margin-left:0px; margin-right:0px; -qt-block-indent:0; text-indent:0px;"&gt;&lt;a href="panel_doc_scnr_help"&gt;&lt;span style=" font-size:8pt; text-decoration: underline; color:#0000ff;"&gt;Help me choose values for these options&lt;/span&gt;&lt;/a&gt;&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;!DOCTYPE HTML PUBLIC "-//W3C//DTD HTML 4.0//EN" "http://www.w3.org/TR/REC-html40/strict.dtd"&gt;
&lt;html&gt;&lt;head&gt;&lt;meta name="qrichtext" content="1" /&gt;&lt;style type="text/css"&gt;
p, li { white-space: pre-wrap; }
&lt;/style&gt;&lt;/head&gt;&lt;body style=" font-family:'MS Shell Dlg 2'; font-size:8.25pt; font-weight:400; font-style:normal;"&gt;
&lt;p style=" margin-top:0px; margin-bottom:0px; margin-left:0px; margin-right:0px; -qt-block-indent:0; text-indent:0px;"&gt;&lt;a href="panel_doc_scnr_help"&gt;&lt;span style=" font-size:8pt; text-decoration: underline; color:#0000ff;"&gt;Aiutami a scegliere i valori di queste opzioni&lt;/span&gt;&lt;/a&gt;&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
</context>
<context>
    <name>QtHost</name>
    <message>
        <source>Refresh</source>
        <translation>Aggiorna</translation>
    </message>
</context>
</TS>