<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="it_IT">
<context>
    <name>CKXScannerQTModuleBase</name>
    <message>
        <source>Default settings</source>
        <translation>Impostazioni predefinite</translation>
    </message>
    <message>
        <source>Last used settings</source>
        <translation>Ultime impostazioni utilizzate</translation>
    </message>
    <message>
        <source>Attention!</source>
        <translation>Attenzione!</translation>
    </message>
    <message>
        <source>Power cycle the scanner and click OK.</source>
        <translation>Spegnere e riaccendere lo scanner, quindi fare clic su OK.</translation>
    </message>
    <message>
        <source>This will change WIA driver behaviour. Do you want to continue?</source>
        <translation>Questa operazione modificherà il comportamento del driver WIA. Continuare?</translation>
    </message>
</context>
<context>
    <name>DriversConfig</name>
    <message>
        <source>Form</source>
        <translation>Modulo</translation>
    </message>
    <message>
        <source>General</source>
        <translation>Generale</translation>
    </message>
    <message>
        <source>Lock settings</source>
        <translation>Blocca impostazioni</translation>
    </message>
    <message>
        <source>Select to prevent the interface options from being changed by a user.</source>
        <translation>Selezionare per impedire agli utenti di modificare le opzioni dell&apos;interfaccia.</translation>
    </message>
    <message>
        <source>Default preset:</source>
        <translation>Preimpostazione predefinita:</translation>
    </message>
    <message>
        <source>Select a default preset for the TWAIN interface.</source>
        <translation>Selezionare una preimpostazione predefinita per l&apos;interfaccia TWAIN.</translation>
    </message>
    <message>
        <source>TWAIN driver</source>
        <translation>Driver TWAIN</translation>
    </message>
    <message>
        <source>Auto transfer</source>
        <translation>Trasferimento automatico</translation>
    </message>
    <message>
        <source>Scanning and transfer starts when the scanner detects media.</source>
        <translation>La scansione e il trasferimento iniziano quando lo scanner rileva un documento.</translation>
    </message>
    <message>
        <source>Auto close on transfer</source>
        <translation>Chiusura automatica dopo il trasferimento</translation>
    </message>
    <message>
        <source>The interface closes automatically when scanning is complete.</source>
        <translation>L&apos;interfaccia si chiude automaticamente al termine della scansione.</translation>
    </message>
    <message>
        <source>Force UI-less</source>
        <translation>Forza modalità senza interfaccia</translation>
    </message>
    <message>
        <source>For use with applications that do not normally support UI-less mode.</source>
        <translation>Da utilizzare con le applicazioni che normalmente non supportano la modalità senza interfaccia.</translation>
    </message>
    <message>
        <source>Preset overrides capabilities</source>
        <translation>La preimpostazione prevale sulle funzionalità</translation>
    </message>
    <message>
        <source>The default preset will override any changes made by the calling application.</source>
        <translation>La preimpostazione predefinita sostituirà qualsiasi modifica apportata dall&apos;applicazione chiamante.</translation>
    </message>
    <message>
        <source>Fail open if scanner not present</source>
        <translation>Non aprire se lo scanner non è presente</translation>
    </message>
    <message>
        <source>Prevents the driver from opening if the scanner is not connected.</source>
        <translation>Impedisce l&apos;apertura del driver se lo scanner non è collegato.</translation>
    </message>
    <message>
        <source>Enable user compression</source>
        <translation>Consenti la compressione scelta dall&apos;utente</translation>
    </message>
    <message>
        <source>Allows the user to specify the type of compression used.</source>
        <translation>Consente all&apos;utente di specificare il tipo di compressione da utilizzare.</translation>
    </message>
    <message>
        <source>Remember compression</source>
        <translation>Memorizza la compressione</translation>
    </message>
    <message>
        <source>Compression settings will be saved and loaded from presets and last used settings.</source>
        <translation>Le impostazioni di compressione verranno salvate e caricate con le preimpostazioni e le ultime impostazioni utilizzate.</translation>
    </message>
    <message>
        <source>Suppress TWCC_CAPSEQERROR</source>
        <translation>Sopprimi TWCC_CAPSEQERROR</translation>
    </message>
    <message>
        <source>Return default value if there is a TWCC_CAPSEQERROR error</source>
        <translation>Restituisci il valore predefinito in caso di errore TWCC_CAPSEQERROR</translation>
    </message>
    <message>
        <source>Make TWAIN topmost UI</source>
        <translation>Interfaccia TWAIN sempre in primo piano</translation>
    </message>
    <message>
        <source>Always show the TWAIN interface in front of all other open windows. </source>
        <translation>Mostra sempre l&apos;interfaccia TWAIN davanti a tutte le altre finestre aperte. </translation>
    </message>
    <message>
        <source>WIA driver</source>
        <translation>Driver WIA</translation>
    </message>
    <message>
        <source>Use default WIA UI</source>
        <translation>Usa l&apos;interfaccia WIA predefinita</translation>
    </message>
    <message>
        <source>Use the Microsoft WIA interface instead of the scanner&apos;s custom interface.</source>
        <translation>Usa l&apos;interfaccia WIA di Microsoft anziché l&apos;interfaccia specifica dello scanner.</translation>
    </message>
    <message>
        <source>Emulate WIA 1.0</source>
        <translation>Emula WIA 1.0</translation>
    </message>
    <message>
        <source>Select to display the scanner&apos;s custom interface in WIA 1.0 applications.</source>
        <translation>Selezionare per visualizzare l&apos;interfaccia specifica dello scanner nelle applicazioni WIA 1.0.</translation>
    </message>
</context>
<context>
    <name>Global</name>
    <message>
        <source>Device settings</source>
        <translation>Impostazioni del dispositivo</translation>
    </message>
    <message>
        <source>Driver settings</source>
        <translation>Impostazioni del driver</translation>
    </message>
    <message>
        <source>Application settings</source>
        <translation>Impostazioni dell&apos;applicazione</translation>
    </message>
</context>
<context>
    <name>KXScannerQTModuleConfigPanel</name>
    <message>
        <source>Properties</source>
        <translation>Proprietà</translation>
    </message>
    <message>
        <source>This option can only be changed when the scanner properties windows are opened from the Windows Control Panel.</source>
        <translation>Questa opzione può essere modificata solo quando le finestre delle proprietà dello scanner vengono aperte dal Pannello di controllo di Windows.</translation>
    </message>
    <message>
        <source>You need administrative privileges to change this setting.</source>
        <translation>Per modificare questa impostazione sono necessari privilegi di amministratore.</translation>
    </message>
</context>
</TS>
